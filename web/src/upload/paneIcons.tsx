// Line icons of the file panes, the dialogs and the preview (stroke follows currentColor).

const PATHS = {
  folder: "M3 6h6l2 2h10v11H3z",
  file: "M6 2h8l5 5v15H6z M14 2v5h5",
  up: "M12 19V5 M5 12l7-7 7 7",
  refresh: "M20 11a8 8 0 1 0-2.3 5.7 M20 4v7h-7",
  sort: "M7 4v16 M3 16l4 4 4-4 M17 20V4 M13 8l4-4 4 4",
  calendar: "M3 6h18v15H3z M3 10h18 M8 3v4 M16 3v4",
  close: "M6 6l12 12 M18 6L6 18",
  left: "M15 5l-7 7 7 7",
  right: "M9 5l7 7-7 7",
  check: "M5 12l5 5 9-10",
  trash: "M4 7h16 M9 7V4h6v3 M6 7l1 13h10l1-13",
} as const;

export type PaneIconName = keyof typeof PATHS;

export default function PaneIcon({ name, size = 16 }: { name: PaneIconName; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" style={{ flexShrink: 0 }}>
      <path d={PATHS[name]} />
    </svg>
  );
}
