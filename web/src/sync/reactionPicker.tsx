// The reaction picker: the quick reactions and the full grid of emoji by group.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { AppTheme } from "../shared/theme";

export const QUICK_REACTIONS = ["👍", "❤️", "😂", "🎉", "👀", "✅"];

const list = (s: string) => s.split(" ");
// 😅 stands twice among the faces on purpose: the grid keeps the published order.
export const EMOJI_GROUPS: readonly { name: string; emoji: readonly string[] }[] = [
  {
    name: "Smileys",
    emoji: list(
      "😀 😃 😄 😁 😆 😅 🤣 😂 🙂 🙃 😉 😊 😇 🥰 😍 🤩 😘 😋 😛 😜 🤪 🤨 🧐 🤓 😎 🥸 🤗 🤔 🤐 😐 😑 😶 🙄 😏 😴 🥱 😪 😢 😭 😤 😠 😡 🤬 🥵 🥶 😱 😨 😰 😅 🤯 🥳 🤠 🤡",
    ),
  },
  { name: "Gestures", emoji: list("👍 👎 👌 🤌 ✌️ 🤞 🤝 🙏 👏 🙌 👋 🤙 💪 ✋ 🤚 👊 ✊ 🫡 🖖 ☝️") },
  { name: "Hearts", emoji: list("❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 💕 💞 💓 💗 💖 💘 💝") },
  { name: "Objects & Symbols", emoji: list("🎉 🎊 🔥 ✨ ⭐ 🌟 💯 ✅ ❌ ❓ ❗ ⚡ 💡 🚀 🏆 🎯 📌 📸 🗓️ ⏰ 👀 💰 🎁 ☕ 🍕 🍺 🥳") },
];

const CELL = 36;
// the picker with its grid open: the quick row, the grid's 260 px and the card's padding
export const PICKER_HEIGHT = 340;

export function ReactionPicker({ theme, onPick }: { theme: AppTheme; onPick(emoji: string): void }) {
  const [more, setMore] = useState(false);
  const cell = { width: CELL, height: CELL, fontSize: 20, lineHeight: 1, border: "none", borderRadius: 8, background: "none", color: theme.text, cursor: "pointer", padding: 0 };
  return (
    <div className="sync-reaction-picker">
      <div className="sync-quick-reactions" style={{ display: "flex", alignItems: "center", gap: 2, flexWrap: "wrap" }}>
        {QUICK_REACTIONS.map((e) => (
          <button key={e} type="button" className="sync-emoji" onClick={() => onPick(e)} style={cell}>{e}</button>
        ))}
        <button
          type="button"
          className="sync-more-emoji"
          aria-expanded={more}
          onClick={() => setMore(!more)}
          style={{ ...cell, width: "auto", fontSize: 13, padding: "0 8px", border: `1px solid ${theme.borderColor}` }}
        >
          More emoji
        </button>
      </div>
      {more && (
        <div className="sync-emoji-grid" style={{ maxHeight: 260, overflowY: "auto", marginTop: 6 }}>
          {EMOJI_GROUPS.map((g) => (
            <section key={g.name} className="sync-emoji-group" data-group={g.name}>
              <h4 style={{ margin: "6px 2px 2px", fontSize: 11, fontWeight: 600, opacity: 0.7, textTransform: "uppercase" }}>{g.name}</h4>
              <div style={{ display: "grid", gridTemplateColumns: `repeat(7, ${CELL}px)` }}>
                {g.emoji.map((e, i) => (
                  <button key={i} type="button" className="sync-emoji" onClick={() => onPick(e)} style={cell}>{e}</button>
                ))}
              </div>
            </section>
          ))}
        </div>
      )}
    </div>
  );
}

// Where a popover goes: under its button when the height it may grow to fits there (or there is
// more room there than above), else above it, growing upward; always inside the window, and
// scrolling within what is left when even that is too little.
export interface Placement {
  left: number;
  top?: number;
  bottom?: number;
  maxHeight: number;
}

export function placeUnder(anchor: { left: number; right: number; top: number; bottom: number }, size: { width: number; height: number }, view: { width: number; height: number }, margin = 8): Placement {
  const left = Math.max(margin, Math.min(anchor.left, view.width - size.width - margin));
  const below = view.height - margin - (anchor.bottom + 4);
  const above = anchor.top - 4 - margin;
  if (size.height <= below || below >= above) return { left, top: anchor.bottom + 4, maxHeight: below };
  return { left, bottom: view.height - (anchor.top - 4), maxHeight: above };
}

// Floating layers go inside the tab, which carries the theme's variables, but outside any
// moved or transformed row.
export function overlayHost(): HTMLElement {
  return document.querySelector<HTMLElement>(".sync-tab") ?? document.body;
}

// A small floating card at a button, closed by a click elsewhere or Escape.
export function Popover({ anchor, theme, onClose, children, className, growsTo = 0 }: { anchor: HTMLElement; theme: AppTheme; onClose(): void; children: ReactNode; className?: string; growsTo?: number }) {
  const card = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<Placement | null>(null);
  useLayoutEffect(() => {
    const place = () => {
      const el = card.current;
      if (!el) return;
      const size = { width: el.offsetWidth, height: Math.max(el.scrollHeight, growsTo) };
      setPos(placeUnder(anchor.getBoundingClientRect(), size, { width: window.innerWidth, height: window.innerHeight }));
    };
    // The button may move under it (rows above still laying out, a scroll, a live message) and
    // the card may grow: follow both, once a frame, while it is open.
    let last = "";
    let frame = 0;
    const follow = () => {
      const r = anchor.getBoundingClientRect();
      const el = card.current;
      const now = [r.left, r.top, r.bottom, el?.offsetWidth, el?.scrollHeight, window.innerWidth, window.innerHeight].join(",");
      if (now !== last) {
        last = now;
        place();
      }
      frame = requestAnimationFrame(follow);
    };
    follow();
    const outside = (e: Event) => {
      const t = e.target as Node;
      if (!card.current?.contains(t) && !anchor.contains(t)) onClose();
    };
    const keys = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    document.addEventListener("mousedown", outside);
    document.addEventListener("keydown", keys);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("keydown", keys);
    };
  }, [anchor, onClose, growsTo]);
  return createPortal(
    <div
      ref={card}
      className={className}
      style={{
        position: "fixed", left: pos?.left ?? 0, top: pos?.top, bottom: pos?.bottom, maxHeight: pos?.maxHeight, overflowY: "auto", boxSizing: "border-box",
        visibility: pos ? "visible" : "hidden", zIndex: 50, background: theme.cardBg, color: theme.text,
        border: `1px solid ${theme.borderColor}`, borderRadius: 10, boxShadow: theme.shadowCard, padding: 8,
      }}
    >
      {children}
    </div>,
    overlayHost(),
  );
}
