// The Sync tab's dialog shell and the small pieces its dialogs share: the question with two
// buttons, a person's round badge, the people filter field and a person row.
import type { CSSProperties, ReactNode } from "react";
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import { initialsOf, personName, type Person } from "./chatText";

export const SETTINGS_WIDTH = 380;
export const CONFIRM_WIDTH = 300;

export interface SyncDialogProps {
  theme: AppTheme;
  title: string;
  onClose(): void;
  width?: number;
  className?: string;
  children: ReactNode;
}

// A card over a dimmed tab; a click on the dimmed part closes it.
export default function SyncDialog({ theme, title, onClose, width = 340, className, children }: SyncDialogProps) {
  const dialog = useDialogFocus({ onClose });
  return (
    <div
      className="sync-dialog-overlay"
      onClick={onClose}
      style={{ position: "fixed", inset: 0, zIndex: 50, background: theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center" }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={"sync-dialog" + (className ? " " + className : "")}
        onClick={(e) => e.stopPropagation()}
        style={{
          width, maxWidth: "92vw", maxHeight: "85vh", display: "flex", flexDirection: "column", boxSizing: "border-box",
          background: theme.cardBg, color: theme.text, borderRadius: theme.radiusMd, border: `1px solid ${theme.borderColor}`, boxShadow: theme.shadowCard,
        }}
      >
        <header style={{ display: "flex", alignItems: "center", gap: 8, padding: "14px 16px 6px" }}>
          <h3 className="sync-dialog-title" style={{ flex: 1, margin: 0, fontSize: 16, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{title}</h3>
          <button
            type="button"
            className="sync-dialog-close"
            title="Close dialog"
            aria-label="Close dialog"
            onClick={onClose}
            style={{ border: "none", background: "transparent", color: theme.text, fontSize: 18, lineHeight: 1, padding: "2px 6px", opacity: 0.7 }}
          >
            ×
          </button>
        </header>
        <div className="sync-dialog-body" style={{ padding: "4px 16px 16px", overflowY: "auto", minHeight: 0 }}>{children}</div>
      </div>
    </div>
  );
}

export interface ConfirmDialogProps {
  theme: AppTheme;
  title: string;
  text: string;
  confirmLabel: string;
  // shown on the button while the request runs
  busyLabel?: string;
  busy?: boolean;
  onCancel(): void;
  onConfirm(): void;
}

// A question with "Cancel" and a red confirming button.
export function ConfirmDialog({ theme, title, text, confirmLabel, busyLabel, busy = false, onCancel, onConfirm }: ConfirmDialogProps) {
  return (
    <SyncDialog theme={theme} title={title} onClose={onCancel} width={CONFIRM_WIDTH} className="sync-confirm">
      <p style={{ margin: "0 0 16px", lineHeight: 1.45, color: theme.text, opacity: 0.85 }}>{text}</p>
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
        <button type="button" onClick={onCancel} style={{ padding: "7px 14px" }}>
          Cancel
        </button>
        <button type="button" className="btn-action btn-danger" disabled={busy} onClick={onConfirm} style={{ padding: "7px 14px" }}>
          {busy && busyLabel ? busyLabel : confirmLabel}
        </button>
      </div>
    </SyncDialog>
  );
}

export function PersonBadge({ theme, person, size = 28 }: { theme: AppTheme; person: Person; size?: number }) {
  return (
    <span
      className="sync-badge"
      aria-hidden="true"
      style={{
        width: size, height: size, flexShrink: 0, borderRadius: "50%", background: theme.accent, color: "#fff", fontSize: Math.round(size * 0.42),
        display: "inline-flex", alignItems: "center", justifyContent: "center", fontWeight: 600,
      }}
    >
      {initialsOf(person.firstName, person.lastName, person.email)}
    </span>
  );
}

// Case-insensitive match of the display name or the e-mail address.
export function filterPeople(people: readonly Person[], query: string): Person[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...people];
  return people.filter((p) => personName(p).toLowerCase().includes(q) || p.email.toLowerCase().includes(q));
}

export function fieldStyle(theme: AppTheme): CSSProperties {
  return {
    width: "100%", boxSizing: "border-box", font: "inherit", fontSize: 14, padding: "8px 10px", borderRadius: 8,
    background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`,
  };
}

export const sectionTitle: CSSProperties = { fontSize: 12, fontWeight: 700, textTransform: "uppercase", letterSpacing: 0.4, opacity: 0.75, margin: "16px 0 6px" };

export function emptyLine(text: string) {
  return <p className="sync-empty-line" style={{ fontSize: 13, opacity: 0.75, margin: "8px 2px" }}>{text}</p>;
}

export interface PersonRowProps {
  theme: AppTheme;
  person: Person;
  // a whole-row click (picking someone), or none
  onClick?(): void;
  children?: ReactNode;
  selected?: boolean;
}

// One person: badge, name and e-mail address, then whatever the dialog adds on the right.
export function PersonRow({ theme, person, onClick, children, selected }: PersonRowProps) {
  const inner = (
    <>
      <PersonBadge theme={theme} person={person} />
      <span style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", textAlign: "left" }}>
        <span className="sync-person-name" style={{ fontSize: 14, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{personName(person)}</span>
        <span style={{ fontSize: 12, opacity: 0.75, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{person.email}</span>
      </span>
      {children}
    </>
  );
  const style: CSSProperties = {
    display: "flex", alignItems: "center", gap: 10, width: "100%", boxSizing: "border-box", padding: "6px 8px", borderRadius: 8, color: theme.text,
    border: "none", ...(selected ? { background: theme.cardHover } : {}),
  };
  return onClick ? (
    <button type="button" className="sync-person" data-email={person.email} aria-pressed={selected} onClick={onClick} style={style}>
      {inner}
    </button>
  ) : (
    <div className="sync-person" data-email={person.email} style={style}>
      {inner}
    </div>
  );
}

// The directory's filter field of the New Message and Sync Settings dialogs.
export function PeopleSearch({ theme, query, onChange }: { theme: AppTheme; query: string; onChange(query: string): void }) {
  return (
    <input
      className="sync-people-search"
      type="search"
      placeholder="Search people..."
      aria-label="Search people"
      value={query}
      autoFocus
      onChange={(e) => onChange(e.target.value)}
      style={fieldStyle(theme)}
    />
  );
}
