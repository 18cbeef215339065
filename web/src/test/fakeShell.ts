// A stand-in for the window shell's bridge in unit tests: an in-memory configuration folder behind
// the fs/path commands the UI uses, plus any extra commands a test answers itself.
import type { ShellBridge } from "../shared/bridge";

export const CONFIG_DIR = "/home/u/.config/com.lumen.fold";

export interface FakeShell extends ShellBridge {
  files: Map<string, string>;
  dirs: Set<string>;
  calls: { name: string; args: Record<string, unknown> }[];
  handlers: Map<string, (args: Record<string, unknown>) => unknown>;
  failWrites: boolean;
  // Delivers a core event to every page listener of that name, as the shell would.
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

function full(path: string, options?: { baseDir?: string }): string {
  return options?.baseDir ? `${CONFIG_DIR}/${path}` : path;
}

export function makeFakeShell(): FakeShell {
  const events = new Map<string, Set<(payload: unknown) => void>>();
  const shell: FakeShell = {
    files: new Map(),
    dirs: new Set(),
    calls: [],
    handlers: new Map(),
    failWrites: false,
    os: { platform: "linux", family: "unix", osType: "linux", arch: "x86_64", version: "6", exeExtension: "", eol: "\n" },
    videoStreamToken: "t",
    updatesConfigured: true,
    listen(event, handler) {
      const set = events.get(event) ?? new Set();
      events.set(event, set);
      const entry = (p: unknown) => handler(p);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    emit(event, payload) {
      for (const h of [...(events.get(event) ?? [])]) h(payload);
    },
    listenerCount: (event) => events.get(event)?.size ?? 0,
    async invoke(name: string, raw: unknown) {
      const args = (raw ?? {}) as Record<string, any>;
      shell.calls.push({ name, args });
      const own = shell.handlers.get(name);
      if (own) return own(args);
      const opts = args.options as { baseDir?: string } | undefined;
      switch (name) {
        case "plugin:path|resolve_directory":
          return CONFIG_DIR;
        case "plugin:path|join":
          return (args.paths as string[]).join("/");
        case "plugin:fs|exists": {
          const p = full(args.path, opts);
          return shell.files.has(p) || shell.dirs.has(p);
        }
        case "plugin:fs|mkdir":
          shell.dirs.add(full(args.path, opts));
          return null;
        case "plugin:fs|read_text_file": {
          const p = full(args.path, opts);
          if (!shell.files.has(p)) throw "No such file or directory (os error 2)";
          return shell.files.get(p);
        }
        case "plugin:fs|write_file": {
          if (shell.failWrites) throw "No space left on device (os error 28)";
          const p = full(args.path, opts);
          const o = (args.options ?? {}) as { append?: boolean };
          shell.files.set(p, (o.append ? shell.files.get(p) ?? "" : "") + String(args.data));
          return null;
        }
        case "plugin:fs|remove":
          shell.files.delete(full(args.path, opts));
          return null;
        case "plugin:fs|rename": {
          const o = (args.options ?? {}) as { oldPathBaseDir?: string; newPathBaseDir?: string };
          const from = full(args.oldPath, { baseDir: o.oldPathBaseDir });
          const to = full(args.newPath, { baseDir: o.newPathBaseDir });
          if (shell.files.has(to)) throw "File exists (os error 17)";
          if (!shell.files.has(from)) throw "No such file or directory (os error 2)";
          shell.files.set(to, shell.files.get(from)!);
          shell.files.delete(from);
          return null;
        }
      }
      throw `Command ${name} not found`;
    },
  };
  return shell;
}

export function historyText(shell: FakeShell): string | undefined {
  return shell.files.get(`${CONFIG_DIR}/console-history.jsonl`);
}
