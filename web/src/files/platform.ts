// The platform services the Files tab calls: dialogs, folder listings and paths.
import { invoke } from "../shared/bridge";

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
