// The black window-covering frame both picture viewers share: title bar, picture area, hint.
import type { ReactNode, Ref } from "react";
import { useDialogFocus } from "../shared/dialogFocus";

interface Props {
  title: string;
  isMobile: boolean;
  hint: string;
  onClose: () => void;
  backdropOpacity?: number;
  areaRef?: Ref<HTMLDivElement>;
  className: string;
  children: ReactNode;
}

export default function ViewerFrame({ title, isMobile, hint, onClose, backdropOpacity = 0.92, areaRef, className, children }: Props) {
  const dialog = useDialogFocus({ onClose });

  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  return (
    <div
      ref={dialog}
      className={className}
      role="dialog"
      aria-modal="true"
      aria-label={title}
      onClick={onClose}
      style={{
        position: "fixed", inset: 0, zIndex: 1100, background: `rgba(0, 0, 0, ${backdropOpacity})`, display: "flex", flexDirection: "column",
        userSelect: "none", WebkitUserSelect: "none",
      }}
    >
      <div onClick={stop} style={{ display: "flex", alignItems: "center", justifyContent: "space-between", padding: "12px 16px", flexShrink: 0 }}>
        <strong style={{ color: "#ffffff", fontSize: "1.05rem" }}>{title}</strong>
        <button
          type="button"
          title="Close"
          aria-label="Close"
          className="preview-close-btn"
          onClick={onClose}
          style={{ width: 34, height: 34, padding: 0, borderRadius: 999, border: "none", background: "rgba(255, 255, 255, 0.15)", color: "#ffffff", fontSize: "1.2rem" }}
        >
          ×
        </button>
      </div>
      <div style={{ flex: 1, minHeight: 0, display: "flex", padding: isMobile ? 0 : "0 24px" }}>
        <div ref={areaRef} onClick={stop} style={{ position: "relative", flex: 1, minWidth: 0, overflow: "hidden" }}>
          {children}
        </div>
      </div>
      <div style={{ flexShrink: 0, height: isMobile ? 16 : 40, display: "flex", alignItems: "center", justifyContent: "center" }}>
        {!isMobile && <span style={{ color: "rgba(255, 255, 255, 0.6)", fontSize: "0.8rem" }}>{hint}</span>}
      </div>
    </div>
  );
}
