// Reading and writing the window's local storage; a refused storage reads as empty and drops writes.

export function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

// The value stored as JSON under `key`; undefined when absent or not JSON.
export function readLocalJson(key: string): unknown {
  try {
    return JSON.parse(readLocal(key) ?? "");
  } catch {
    return undefined;
  }
}

// The JSON object stored under `key` (an array does not count); null otherwise.
export function readLocalObject(key: string): Record<string, unknown> | null {
  const v = readLocalJson(key);
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

export function writeLocal(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage full or refused: the state still changes
  }
}

export function removeLocal(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // refused: nothing was stored
  }
}
