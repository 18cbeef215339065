// Line icons of the Folders screen (stroke follows currentColor).
const PATHS = {
  folderOpen: "M3 7V5h6l2 2h8v3 M3 7h18l-2 12H5z",
  external: "M14 4h6v6 M20 4l-9 9 M18 14v6H4V6h6",
  folderPlus: "M3 6h6l2 2h10v11H3z M12 11v5 M9.5 13.5h5",
  lock: "M6 11h12v10H6z M8 11V7a4 4 0 0 1 8 0v4",
  check: "M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20z M8 12l3 3 5-6",
  clear: "M4 7h16 M9 7V4h6v3 M6 7l1 13h10l1-13",
  device: "M7 2h10v20H7z M11 18h2",
} as const;

export type FolderIconName = keyof typeof PATHS;

export function FolderIcon({ name, size = 16 }: { name: FolderIconName; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" style={{ flexShrink: 0 }}>
      <path d={PATHS[name]} />
    </svg>
  );
}

export function Spinner({ size = 16 }: { size?: number }) {
  return (
    <svg className="tab-spinner" width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2.5} strokeLinecap="round" aria-hidden="true" style={{ flexShrink: 0 }}>
      <path d="M12 3a9 9 0 1 0 9 9" />
    </svg>
  );
}
