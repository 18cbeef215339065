// The local pane's quick-access list: the usual folders and the machine's drives, and how wide the
// list may be drawn.

export interface QuickEntry {
  name: string;
  path: string;
}

// The folders offered first, by label and by the name the path plugin resolves.
export const QUICK_FOLDERS: readonly (readonly [label: string, directory: string])[] = [
  ["Home", "Home"],
  ["Desktop", "Desktop"],
  ["Documents", "Document"],
  ["Downloads", "Download"],
];

// The quick-access list shrinks with the window: half its width less the toolbar's other buttons.
export function quickAccessWidth(windowWidth: number): { width: number; narrow: boolean } {
  const width = Math.min(130, Math.max(44, Math.round(windowWidth / 2 - 330)));
  return { width, narrow: width < 80 };
}

// The root, mounted volumes and anything the core names as a root or volume go under the drives.
export function splitQuickAccess(quick: readonly QuickEntry[]): { folders: QuickEntry[]; drives: QuickEntry[] } {
  const folders = quick.filter((q) => !q.path.startsWith("/Volumes") && q.path !== "/" && !/^Root|^Volume/.test(q.name));
  const drives = quick.filter((q) => !folders.includes(q));
  return { folders, drives };
}
