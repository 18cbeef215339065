// The chat-text readers in Node (bench/web/run.sh runs them in the page's engine too).
// Run by hand from the repository: bench/web/run.sh
import { bench, describe } from "vitest";
import { loadavg } from "node:os";
import { runChatBench } from "./chatTextRun";

describe("chat text readers", () => {
  bench("hostile 100 KB shapes", () => {
    runChatBench(`Node ${process.version}`, loadavg().map((l) => l.toFixed(1)).join(" "), () => performance.now(), (line) => console.log(line));
  }, { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 });
});
