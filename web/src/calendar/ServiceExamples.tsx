// The Service Examples sheet: one button per example, each opening its viewer over the sheet.
import { useEffect, useState } from "react";
import BeforeAfterViewer from "./BeforeAfterViewer";
import CalendarSheet from "./CalendarSheet";
import type { CalendarTheme } from "./calendarTheme";
import { serviceExamples, type ServiceExample } from "./serviceExamples";
import ZoomableImageViewer from "./ZoomableImageViewer";

interface Props {
  theme: CalendarTheme;
  isMobile: boolean;
  visible: boolean;
  onClose: () => void;
}

const CompareIcon = () => (
  <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M12 2v20M8 12H5M19 12h-3" />
  </svg>
);
const PictureIcon = () => (
  <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <circle cx="9" cy="10" r="2" />
    <path d="M21 17l-5-5-9 8" />
  </svg>
);

export default function ServiceExamples({ theme, isMobile, visible, onClose }: Props) {
  const [open, setOpen] = useState<ServiceExample | null>(null);
  useEffect(() => {
    if (!visible) setOpen(null);
  }, [visible]);

  return (
    <>
      <CalendarSheet
        theme={theme} isMobile={isMobile} visible={visible} onClose={onClose} title="Service Examples" className="service-examples"
        desktop={{ width: 420, maxHeight: "70vh" }} phone={{ maxHeight: "60vh" }} dragCloseAt={100}
      >
        <div style={{ overflowY: "auto", padding: 12, display: "flex", flexDirection: "column", gap: 8 }}>
          {serviceExamples.map((ex) => (
            <button
              key={ex.name}
              type="button"
              onClick={() => setOpen(ex)}
              style={{
                display: "flex", alignItems: "center", gap: 12, width: "100%", textAlign: "left", padding: "12px 14px",
                borderRadius: theme.radiusMd, background: theme.cardBg, color: theme.text, border: `1px solid ${theme.borderColor}`, fontSize: "0.95rem",
              }}
            >
              <span style={{ color: theme.accent, display: "flex" }}>{ex.kind === "beforeAfter" ? <CompareIcon /> : <PictureIcon />}</span>
              {ex.name}
            </button>
          ))}
        </div>
      </CalendarSheet>
      {open?.kind === "photo" && (
        <ZoomableImageViewer src={open.image} title={open.name} isMobile={isMobile} onClose={() => setOpen(null)} />
      )}
      {open?.kind === "beforeAfter" && (
        <BeforeAfterViewer beforeSrc={open.beforeImage} afterSrc={open.afterImage} title={open.name} isMobile={isMobile} onClose={() => setOpen(null)} />
      )}
    </>
  );
}
