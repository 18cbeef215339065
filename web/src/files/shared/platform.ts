// The platform services the Files tab calls: dialogs, folder listings and paths.
import { invoke, listen } from "../../shared/bridge";

export const alertUser = (message: string) => invoke("plugin:dialog|message", { message, title: "Lumenfold" }).then(() => undefined);

export const askUser = (message: string, title: string) => invoke<boolean>("plugin:dialog|ask", { message, title, kind: "warning" });

export async function pickFolder(defaultPath: string | undefined): Promise<string | null> {
  const picked = await invoke<string | string[] | null>("plugin:dialog|open", { options: { directory: true, multiple: false, defaultPath } });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

export const readFolder = (path: string) => invoke<{ name: string; isDirectory: boolean }[]>("plugin:fs|read_dir", { path });

export const pathExists = (path: string) => invoke<boolean>("plugin:fs|exists", { path });

export const joinPath = (...paths: string[]) => invoke<string>("plugin:path|join", { paths });

// Plain joining for paths the core answered, so a walk over thousands of entries needs no round trips.
export const joinLocal = (a: string, b: string) => (a.endsWith("/") ? a + b : `${a}/${b}`);

interface WatchEvent {
  rid: number;
}

// Watches a folder tree; `onChange` runs once `delayMs` after the last change reported. Answers
// the function that ends the watch.
export async function watchTree(path: string, delayMs: number, onChange: () => void): Promise<() => void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let rid: number | null = null;
  const early: number[] = [];
  const unlisten = await listen<WatchEvent>("fs-watch", (e) => {
    if (rid === null) early.push(e.rid);
    else if (e.rid !== rid) return;
    clearTimeout(timer);
    timer = setTimeout(onChange, delayMs);
  });
  try {
    rid = await invoke<number>("plugin:fs|watch", { paths: [path], options: { recursive: true } });
  } catch (e) {
    unlisten();
    throw e;
  }
  // Changes reported before the id was known may be another watch's.
  if (!early.includes(rid)) clearTimeout(timer);
  return () => {
    clearTimeout(timer);
    unlisten();
    void invoke("plugin:resources|close", { rid }).catch(() => undefined);
  };
}
