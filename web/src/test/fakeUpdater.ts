// A scripted updater, dialog and process service behind the fake shell, with an in-memory
// settings store, logging every call in order so tests can check what happened before what.
import { makeFakeShell, type FakeShell } from "./fakeShell";
import type { SettingsStore } from "../shared/store";
import type { UpdateRecord } from "../shared/updateFlow";

type Handler = (payload: unknown) => void;

export interface Held<T> {
  args: Record<string, unknown>;
  resolve(v: T): void;
  reject(e: unknown): void;
}

export interface FakeUpdater {
  shell: FakeShell;
  // In call order: "check", "ask", "install", "message:<title>", "restart", "set:<key>=<value>", "save".
  log: string[];
  // What the next checks answer: a record, null (no update), or { fail: text }.
  offer: UpdateRecord | null | { fail: string };
  // How questions are answered; "hold" leaves them open until the test answers.
  answer: boolean | "hold";
  // What the install sends on its channel before it completes, and how it ends.
  events: unknown[];
  installFails: string | null;
  // Leaves installs and messages open until the test ends them.
  holdInstall: boolean;
  holdMessages: boolean;
  asks: Held<boolean>[];
  installs: Held<null>[];
  messages: Held<null>[];
  restartFails: string | null;
  count(entry: string): number;
  emit(event: string, payload: unknown): void;
}

const deferred = <T>(args: Record<string, unknown>, list: Held<T>[]) =>
  new Promise<T>((resolve, reject) => list.push({ args, resolve, reject }));

export function installFakeUpdater(): FakeUpdater {
  const shell = makeFakeShell();
  const listeners = new Map<string, Set<Handler>>();
  shell.listen = (event, handler) => {
    const set = listeners.get(event) ?? new Set<Handler>();
    set.add(handler);
    listeners.set(event, set);
    return () => set.delete(handler);
  };
  const f: FakeUpdater = {
    shell,
    log: [],
    offer: null,
    answer: false,
    events: [],
    installFails: null,
    holdInstall: false,
    holdMessages: false,
    asks: [],
    installs: [],
    messages: [],
    restartFails: null,
    count: (entry) => f.log.filter((l) => l === entry).length,
    emit: (event, payload) => listeners.get(event)?.forEach((h) => h(payload)),
  };
  shell.handlers.set("plugin:updater|check", async () => {
    f.log.push("check");
    const o = f.offer;
    if (o && "fail" in o) throw o.fail;
    return o;
  });
  shell.handlers.set("plugin:dialog|ask", (args) => {
    f.log.push("ask");
    return f.answer === "hold" ? deferred(args, f.asks) : Promise.resolve(f.answer);
  });
  shell.handlers.set("plugin:updater|download_and_install", async (args) => {
    f.log.push("install");
    for (const e of f.events) f.emit(String(args.channel), e);
    if (f.holdInstall) await deferred(args, f.installs);
    if (f.installFails) throw f.installFails;
    return null;
  });
  shell.handlers.set("plugin:dialog|message", (args) => {
    f.log.push("message:" + String(args.title));
    return f.holdMessages ? deferred(args, f.messages) : Promise.resolve(null);
  });
  shell.handlers.set("plugin:process|restart", async () => {
    f.log.push("restart");
    if (f.restartFails) throw f.restartFails;
    return null;
  });
  window.__LUMENFOLD__ = shell;
  return f;
}

export function memoryStore(initial: Record<string, unknown>, log: string[]) {
  const data = new Map(Object.entries(initial));
  const store: SettingsStore = {
    path: ".settings.dat",
    get: async (k) => data.get(k),
    set: async (k, v) => {
      log.push(`set:${k}=${String(v)}`);
      data.set(k, v);
    },
    save: async () => {
      log.push("save");
    },
  };
  return { store, data };
}
