// A neutral, empty panel carrying a screen's title: what a screen shows before its subsystem lands.
import type { AppTheme } from "./theme";

export default function ScreenPanel({ title, theme }: { title: string; theme?: AppTheme }) {
  return (
    <section className="screen-panel" data-screen={title} style={{ padding: "1.5rem", color: theme?.text }}>
      <h2 style={{ margin: 0, fontSize: "1.2rem" }}>{title}</h2>
    </section>
  );
}
