// Line icons of the navigation and the header (stroke follows currentColor).
import type { IconName } from "./navigation";

type Name = IconName | "logIn" | "logOut" | "layers" | "stop";

const PATHS: Record<Name, string> = {
  calendar: "M3 6h18v15H3z M3 10h18 M8 3v4 M16 3v4",
  folder: "M3 6h6l2 2h10v11H3z",
  cloudUp: "M7 18a5 5 0 0 1 0-10 6 6 0 0 1 11 2 4 4 0 0 1-1 8 M12 12v8 M9 15l3-3 3 3",
  chat: "M21 12a8 8 0 0 1-12 7l-5 1 1-4a8 8 0 1 1 16-4z",
  gear: "M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z M12 2v3 M12 19v3 M2 12h3 M19 12h3 M5 5l2 2 M17 17l2 2 M5 19l2-2 M17 7l2-2",
  logIn: "M15 3h4v18h-4 M10 17l5-5-5-5 M15 12H3",
  logOut: "M9 21H5V3h4 M16 17l5-5-5-5 M21 12H9",
  layers: "M12 2l10 5-10 5L2 7z M2 17l10 5 10-5 M2 12l10 5 10-5",
  stop: "M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20z M15 9l-6 6 M9 9l6 6",
};

export default function Icon({ name, size }: { name: Name; size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={PATHS[name]} />
    </svg>
  );
}
