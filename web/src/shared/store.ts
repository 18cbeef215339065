// The settings-store service of the window shell: one JSON object per file, shared per path.
import { invoke } from "./bridge";

export interface SettingsStore {
  readonly path: string;
  // The stored value, or undefined when the key is absent.
  get(key: string): Promise<unknown>;
  // Replaces the value in memory; the service saves 100 ms after the last change.
  set(key: string, value: unknown): Promise<void>;
  // Writes the whole store to its file now.
  save(): Promise<void>;
}

export async function loadStore(path: string): Promise<SettingsStore> {
  const rid = await invoke<number>("plugin:store|load", { path, options: { autoSave: true, defaults: {} } });
  return {
    path,
    async get(key) {
      const answer = await invoke<[unknown, boolean]>("plugin:store|get", { rid, key });
      return Array.isArray(answer) && answer[1] ? answer[0] : undefined;
    },
    async set(key, value) {
      await invoke("plugin:store|set", { rid, key, value });
    },
    async save() {
      await invoke("plugin:store|save", { rid });
    },
  };
}

// Set, then save once the set has finished: the writes that must reach the disk at once.
export async function setAndSave(store: SettingsStore, key: string, value: unknown): Promise<void> {
  await store.set(key, value);
  await store.save();
}
