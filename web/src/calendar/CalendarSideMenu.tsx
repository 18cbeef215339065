// The Calendar tab's slide-in menu: views, tools, app and custom shortcuts, and the front office.
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent, type TouchEvent } from "react";
import { calendarLink, invoke } from "../shared/bridge";
import { useDialogFocus } from "../shared/dialogFocus";
import type { CalendarTheme } from "./calendarTheme";
import {
  appShortcutArgs,
  appShortcuts,
  businessCardUrl,
  moveShortcut,
  newShortcutId,
  normalizeLink,
  saveCustomShortcuts,
  telLink,
  type CustomShortcut,
} from "./shortcuts";
import { useSwipe } from "./gestures";

export const MENU_WIDTH = 280;
const SWIPE_CLOSE_PX = 80;
const DRAG_START_PX = 5;
const EDGE_SWIPE_PX = 50;

export interface CalendarSideMenuProps {
  theme: CalendarTheme;
  mounted: boolean;
  visible: boolean;
  onClose(): void;
  isPhone?: boolean;
  isPhoneOrTablet?: boolean;
  calendarView: string;
  setCalendarView(view: string): void;
  goToday(): void;
  autoScroll: boolean;
  scrollToToday?(): void;
  isOfflineMode: boolean;
  userName?: { first: string; last: string };
  onOpenPriceSheet(): void;
  onOpenServiceExamples(): void;
  onOpenManageAvailability(): void;
  shortcuts: CustomShortcut[];
  setShortcuts(list: CustomShortcut[]): void;
}

interface DialogState {
  editingId: string | null;
  name: string;
  url: string;
  error: string;
}

const openAppUrl = (url: string, fallbackUrl: string) => {
  if (url || fallbackUrl) void invoke("open_app_url", { url: url || fallbackUrl, fallbackUrl }).catch(() => undefined);
};
const openPlain = (url: string) => (url ? invoke("plugin:opener|open_url", { url }) : Promise.resolve());

export default function CalendarSideMenu(p: CalendarSideMenuProps) {
  const { theme } = p;
  const [editMode, setEditMode] = useState(false);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [copied, setCopied] = useState(false);
  const [dragX, setDragX] = useState(0);
  const [dragging, setDragging] = useState<string | null>(null);
  const touch = useRef<{ x: number; y: number; axis: "h" | "v" | null } | null>(null);
  const pointer = useRef<{ id: string; x: number; y: number; active: boolean } | null>(null);

  // Closing leaves edit mode and drops the dialog, so a reopened menu shows normal rows.
  useEffect(() => {
    if (!p.visible) {
      setEditMode(false);
      setDialog(null);
      setDragX(0);
    }
  }, [p.visible]);
  const menu = useDialogFocus<HTMLElement>({ open: p.mounted && p.visible, onClose: p.onClose });
  const shortcut = useDialogFocus<HTMLFormElement>({ open: dialog !== null, onClose: () => setDialog(null) });

  if (!p.mounted) return null;

  const store = (list: CustomShortcut[]) => {
    p.setShortcuts(list);
    saveCustomShortcuts(list);
    if (list.length === 0) setEditMode(false);
  };
  const closeThen = (f: () => void) => {
    p.onClose();
    f();
  };

  const saveDialog = () => {
    if (!dialog) return;
    const name = dialog.name.trim();
    if (!name || !dialog.url.trim()) return;
    const link = normalizeLink(dialog.url);
    if ("error" in link) {
      setDialog({ ...dialog, error: link.error });
      return;
    }
    if (dialog.editingId) store(p.shortcuts.map((s) => (s.id === dialog.editingId ? { ...s, name, url: link.url } : s)));
    else store([...p.shortcuts, { id: newShortcutId(), name, url: link.url }]);
    setDialog(null);
  };

  const onTouchStart = (e: TouchEvent) => {
    if (!p.isPhone) return;
    touch.current = { x: e.touches[0].clientX, y: e.touches[0].clientY, axis: null };
  };
  const onTouchMove = (e: TouchEvent) => {
    e.stopPropagation();
    const t = touch.current;
    if (!t) return;
    const dx = e.touches[0].clientX - t.x;
    const dy = e.touches[0].clientY - t.y;
    if (!t.axis && Math.max(Math.abs(dx), Math.abs(dy)) > 8) t.axis = Math.abs(dy) > Math.abs(dx) ? "v" : "h";
    if (t.axis === "h") setDragX(Math.min(0, dx));
  };
  const onTouchEnd = (e: TouchEvent) => {
    e.stopPropagation();
    const t = touch.current;
    touch.current = null;
    if (t?.axis === "h" && dragX < -SWIPE_CLOSE_PX) p.onClose();
    else setDragX(0);
  };

  const onRowPointerDown = (id: string) => (e: PointerEvent) => {
    if (!editMode) return;
    pointer.current = { id, x: e.clientX, y: e.clientY, active: false };
  };
  const onRowPointerMove = (e: PointerEvent) => {
    const g = pointer.current;
    if (!g || g.active) return;
    if (Math.hypot(e.clientX - g.x, e.clientY - g.y) > DRAG_START_PX) {
      g.active = true;
      setDragging(g.id);
    }
  };
  const onListPointerUp = (e: PointerEvent) => {
    const g = pointer.current;
    pointer.current = null;
    setDragging(null);
    if (!g?.active) return;
    const under = document.elementFromPoint?.(e.clientX, e.clientY)?.closest("[data-shortcut-id]");
    store(moveShortcut(p.shortcuts, g.id, under?.getAttribute("data-shortcut-id") ?? null));
  };
  const onHandleKey = (index: number) => (e: KeyboardEvent) => {
    const to = e.key === "ArrowUp" ? index - 1 : e.key === "ArrowDown" ? index + 1 : -1;
    if (to < 0 || to >= p.shortcuts.length) return;
    e.preventDefault();
    store(moveShortcut(p.shortcuts, p.shortcuts[index].id, p.shortcuts[to].id));
  };

  const phone = calendarLink("frontOfficePhone");
  const row: CSSProperties = { display: "flex", alignItems: "center", gap: 10, width: "100%", padding: "10px 16px", background: "transparent", border: "none", color: theme.calMenuText, textAlign: "left", cursor: "pointer", fontSize: "0.95rem" };
  const label: CSSProperties = { padding: "14px 16px 6px", fontSize: "0.75rem", textTransform: "uppercase", letterSpacing: 1, color: theme.calMenuLabel, display: "flex", alignItems: "center", justifyContent: "space-between" };
  const field: CSSProperties = { display: "grid", gap: 4, fontSize: "0.85rem", fontWeight: 600 };
  const textInput: CSSProperties = {
    background: theme.inputBg, color: theme.text, border: `1px solid ${theme.inputBorder}`, borderRadius: theme.radiusSm, padding: "8px 10px", fontSize: "0.95rem", fontWeight: 400, width: "100%", boxSizing: "border-box",
  };
  const roundBtn: CSSProperties = { width: 34, height: 34, padding: 0, borderRadius: 999, border: "none", background: theme.calMenuHoverBg, color: theme.calMenuText, fontSize: "1rem", lineHeight: 1 };
  const translate = p.visible ? `translateX(${dragX}px)` : "translateX(-100%)";

  return (
    <>
      <div className="calendar-modal-overlay calendar-menu-overlay" onClick={p.onClose} style={{ position: "fixed", inset: 0, zIndex: 1050, background: theme.modalOverlay, opacity: p.visible ? 1 : 0, transition: "opacity 0.3s ease" }} />
      <nav
        ref={menu}
        className="calendar-side-menu"
        aria-label="Calendar menu"
        data-menu-state={p.visible ? "open" : "closing"}
        onTouchStart={onTouchStart}
        onTouchMove={onTouchMove}
        onTouchEnd={onTouchEnd}
        style={{
          position: "fixed", top: 0, left: 0, bottom: 0, width: MENU_WIDTH, zIndex: 1060, background: theme.calMenuBg, color: theme.calMenuText,
          transform: translate, transition: dragX !== 0 && touch.current ? "none" : "transform 0.3s ease", overflowY: "auto", boxShadow: theme.shadowCard,
        }}
      >
        <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", padding: "16px", borderBottom: `1px solid ${theme.calMenuDivider}` }}>
          <strong style={{ fontSize: "1.2rem" }}>Lumenfold</strong>
          <button type="button" aria-label="Close menu" onClick={p.onClose} style={{ background: "none", border: "none", color: theme.calMenuText, fontSize: "1.4rem" }}>×</button>
        </div>

        <div style={label}>Calendar View</div>
        {["Day", "Week", "Month"].map((v) => (
          <button
            key={v}
            type="button"
            data-view={v}
            aria-current={p.calendarView === v ? "true" : undefined}
            onClick={() =>
              closeThen(() => {
                p.setCalendarView(v);
                p.goToday();
                if (p.autoScroll) p.scrollToToday?.();
              })
            }
            style={{ ...row, ...(p.calendarView === v ? { background: theme.calMenuActiveBg, color: theme.calMenuActiveText } : {}) }}
          >
            {v}
          </button>
        ))}

        <div style={label}>Tools</div>
        <button type="button" data-tool="price-sheet" style={row} onClick={() => closeThen(p.onOpenPriceSheet)}>💲 Price Sheet</button>
        <button type="button" data-tool="trip-charge-map" style={row} onClick={() => closeThen(() => void openPlain(calendarLink("tripChargeMap")).catch(() => undefined))}>🗺️ Trip Charge Map</button>
        <button
          type="button"
          data-tool="manage-availability"
          style={{ ...row, opacity: p.isOfflineMode ? 0.5 : 1 }}
          title={p.isOfflineMode ? "Manage Availability is unavailable in offline mode" : undefined}
          aria-disabled={p.isOfflineMode}
          onClick={() => {
            if (!p.isOfflineMode) closeThen(p.onOpenManageAvailability);
          }}
        >
          📅 Manage Availability
        </button>
        <button
          type="button"
          data-tool="business-card"
          style={row}
          onClick={() => closeThen(() => void openPlain(businessCardUrl(calendarLink("businessCardPage"), p.userName)).catch(() => undefined))}
        >
          🪪 E-Business Card
        </button>
        <button type="button" data-tool="service-examples" style={row} onClick={() => closeThen(p.onOpenServiceExamples)}>🖼️ Service Examples</button>

        <div style={label}>
          <span>Shortcuts</span>
          <span style={{ display: "flex", gap: 6 }}>
            {p.shortcuts.length > 0 && (
              <button type="button" title={editMode ? "Done editing" : "Edit shortcuts"} onClick={() => setEditMode(!editMode)} style={{ background: "none", border: "none", color: theme.calMenuText }}>
                {editMode ? "✓" : "✎"}
              </button>
            )}
            <button type="button" title="Add shortcut" onClick={() => setDialog({ editingId: null, name: "", url: "", error: "" })} style={{ background: "none", border: "none", color: theme.calMenuText }}>
              +
            </button>
          </span>
        </div>
        {appShortcuts().map((s) => (
          <button key={s.name} type="button" className="app-shortcut" style={row} onClick={() => closeThen(() => {
            const a = appShortcutArgs(s, p.isPhoneOrTablet === true);
            openAppUrl(a.url, a.fallbackUrl);
          })}>
            <span aria-hidden="true">{s.icon}</span> {s.name}
          </button>
        ))}
        <div className="custom-shortcuts" onPointerMove={onRowPointerMove} onPointerUp={onListPointerUp} onPointerLeave={() => { pointer.current = null; setDragging(null); }}>
          {p.shortcuts.map((s, i) => (
            <div
              key={s.id}
              data-shortcut-id={s.id}
              className="custom-shortcut"
              onPointerDown={onRowPointerDown(s.id)}
              style={{ ...row, cursor: editMode ? "grab" : "pointer", ...(dragging === s.id ? { background: theme.calMenuHoverBg, opacity: 0.6, position: "relative", zIndex: 1 } : {}) }}
              title={editMode ? "Edit shortcut" : s.name}
              role="button"
              tabIndex={0}
              onClick={() => {
                if (editMode) setDialog({ editingId: s.id, name: s.name, url: s.url, error: "" });
                else closeThen(() => openAppUrl(s.url, s.url));
              }}
            >
              {editMode && (
                <span title="Drag to reorder" tabIndex={0} role="button" aria-label="Drag to reorder" onKeyDown={onHandleKey(i)} onClick={(e) => e.stopPropagation()}>⠿</span>
              )}
              <span aria-hidden="true">🔗</span>
              <span style={{ flex: 1, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{s.name}</span>
              {editMode && (
                <button
                  type="button"
                  title="Remove shortcut"
                  onClick={(e) => {
                    e.stopPropagation();
                    store(p.shortcuts.filter((x) => x.id !== s.id));
                  }}
                  style={{ background: "none", border: "none", color: theme.calMenuText }}
                >
                  ✕
                </button>
              )}
            </div>
          ))}
        </div>

        {/* Without a number the row would only hold an empty link and two dead buttons. */}
        {phone.trim() !== "" && (
          <>
          <div style={label}>Contact</div>
          <div style={{ ...row, cursor: "default" }} className="front-office">
            <span style={{ flex: 1 }}>
              Front Office
              <br />
              <a href={telLink(phone)} onClick={(e) => { e.preventDefault(); callFrontOffice(phone); }} style={{ color: theme.calMenuText }}>{phone}</a>
            </span>
            <button type="button" title="Call Front Office" aria-label="Call Front Office" onClick={() => callFrontOffice(phone)} style={roundBtn}>📞</button>
            <button
              type="button"
              title="Copy Phone"
              aria-label="Copy Phone"
              style={roundBtn}
              onClick={() => {
                void navigator.clipboard?.writeText(phone).then(() => {
                  setCopied(true);
                  setTimeout(() => setCopied(false), 2000);
                }, () => undefined);
              }}
            >
              {copied ? "✓" : "📋"}
            </button>
          </div>
          </>
        )}
      </nav>

      {dialog && (
        <div
          className="calendar-modal-overlay shortcut-dialog-overlay"
          onClick={(e) => {
            if (e.target === e.currentTarget) setDialog(null);
          }}
          style={{ position: "fixed", inset: 0, zIndex: 1100, background: theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center" }}
        >
          <form
            ref={shortcut}
            role="dialog"
            aria-modal="true"
            aria-label={dialog.editingId ? "Edit Shortcut" : "Add Shortcut"}
            className="shortcut-dialog"
            onSubmit={(e) => {
              e.preventDefault();
              saveDialog();
            }}
            style={{ background: theme.calModalBg, color: theme.calModalText, padding: 20, borderRadius: theme.radiusLg, border: `1px solid ${theme.borderColor}`, boxShadow: theme.shadowCard, display: "grid", gap: 12, width: 340, maxWidth: "calc(100vw - 32px)", boxSizing: "border-box" }}
          >
            <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center" }}>
              <h3 style={{ margin: 0, fontSize: "1.1rem" }}>{dialog.editingId ? "Edit Shortcut" : "Add Shortcut"}</h3>
              {dialog.editingId && (
                <button
                  type="button"
                  title="Delete shortcut"
                  onClick={() => {
                    store(p.shortcuts.filter((x) => x.id !== dialog.editingId));
                    setDialog(null);
                  }}
                >
                  🗑️
                </button>
              )}
            </div>
            <label style={field}>Name <input autoFocus name="name" placeholder="e.g. Showing Time" value={dialog.name} onChange={(e) => setDialog({ ...dialog, name: e.target.value, error: "" })} style={textInput} /></label>
            <label style={field}>Link <input name="url" placeholder="https://example.com" value={dialog.url} onChange={(e) => setDialog({ ...dialog, url: e.target.value, error: "" })} style={textInput} /></label>
            {dialog.error && <div role="alert" className="shortcut-error" style={{ color: "#e74c3c", fontSize: "0.85rem", lineHeight: 1.4 }}>{dialog.error}</div>}
            <div style={{ display: "flex", gap: 8, justifyContent: "flex-end" }}>
              <button type="button" onClick={() => setDialog(null)} style={{ borderRadius: theme.radiusSm, padding: "8px 14px" }}>Cancel</button>
              <button type="submit" disabled={!dialog.name.trim() || !dialog.url.trim()}
                style={{ background: theme.accent, color: "#fff", border: "none", borderRadius: theme.radiusSm, padding: "8px 16px", fontWeight: 600 }}>
                Save
              </button>
            </div>
          </form>
        </div>
      )}
    </>
  );
}

function callFrontOffice(phone: string) {
  if (!phone) return;
  openPlain(telLink(phone)).catch((e: unknown) => console.error("Failed to open phone app:", e));
}

// The strip along the tab's left edge that opens the menu on a phone or tablet: a swipe right of
// more than 50 px that is more than 1.5 times its vertical travel.
export function MenuEdgeStrip({ onOpen }: { onOpen(): void }) {
  const swipe = useSwipe((direction) => {
    if (direction === "right") onOpen();
  }, EDGE_SWIPE_PX);
  return (
    <div
      className="calendar-menu-edge"
      onTouchStart={swipe.onTouchStart}
      onTouchEnd={swipe.onTouchEnd}
      style={{ position: "absolute", top: 0, left: 0, bottom: 0, width: 24, zIndex: 5 }}
    />
  );
}
