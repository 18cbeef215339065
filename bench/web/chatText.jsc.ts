// The chat-text readers in the page's own engine, JavaScriptCore, through its shell `jsc`
// (bench/web/run.sh bundles this file for it and passes the engine's name and the load).
import { runChatBench } from "./chatTextRun";

declare const print: (line: string) => void;
declare const preciseTime: () => number;

const args = (globalThis as { arguments?: string[] }).arguments ?? [];
runChatBench(args[0] ?? "JavaScriptCore", args[1] ?? "", () => preciseTime() * 1000, print);
