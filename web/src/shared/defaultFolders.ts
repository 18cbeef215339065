// The three working folders created on install: Documents/Lumenfold/{Shoots,Media,Trash}.
import { invoke } from "../shared/bridge";

export interface DefaultFolders {
  output: string;
  media: string;
  trash: string;
}

export async function getDefaultFolders(): Promise<DefaultFolders> {
  const docs = await invoke<string>("plugin:path|resolve_directory", { directory: "Document" });
  if (typeof docs !== "string" || docs === "") throw new Error("The Documents folder could not be resolved");
  const join = (...paths: string[]) => invoke<string>("plugin:path|join", { paths });
  const root = await join(docs, "Lumenfold");
  return { output: await join(root, "Shoots"), media: await join(root, "Media"), trash: await join(root, "Trash") };
}

// Creates each missing folder; one that cannot be created is logged and its path returned all the same.
export async function ensureDefaultFolders(): Promise<DefaultFolders> {
  const f = await getDefaultFolders();
  for (const path of [f.output, f.media, f.trash]) {
    try {
      if ((await invoke<boolean>("plugin:fs|exists", { path })) !== true) {
        await invoke("plugin:fs|mkdir", { path, options: { recursive: true } });
      }
    } catch (e) {
      console.error("Failed to create default folder " + path + ":", e);
    }
  }
  return f;
}
