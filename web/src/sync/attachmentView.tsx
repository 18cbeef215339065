// A message's attachments: image thumbnails, video frames and file rows that open the viewer.
import { useState } from "react";
import { attachmentUrl, extensionLabel, formatFileSize, isImageAttachment, isVideoAttachment, type Attachment } from "./chatText";
import AttachmentViewer from "./AttachmentViewer";
import { downloadAttachment } from "./attachmentDownload";
import "./syncRows.css";

function FileRow({ a, email, isMobile, onOpen }: { a: Attachment; email: string; isMobile: boolean; onOpen(): void }) {
  const [busy, setBusy] = useState(false);
  const detail = [extensionLabel(a.fileName), Number.isFinite(a.sizeBytes) ? formatFileSize(a.sizeBytes) : ""].filter(Boolean).join(" · ");
  return (
    <div className="sync-file-row" onClick={onOpen} style={{ display: "flex", alignItems: "center", gap: 8, border: "1px solid rgba(127,127,127,0.3)", borderRadius: 8, padding: "6px 10px", maxWidth: 360, cursor: "pointer" }}>
      <span aria-hidden="true">📄</span>
      <span style={{ flex: 1, minWidth: 0 }}>
        <span style={{ display: "block", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{a.fileName}</span>
        <span style={{ fontSize: 12, opacity: 0.7 }}>{detail}</span>
      </span>
      <button
        type="button"
        className="sync-button"
        disabled={busy}
        onClick={(e) => {
          e.stopPropagation();
          setBusy(true);
          void downloadAttachment(a, email, isMobile).finally(() => setBusy(false));
        }}
      >
        {busy ? "…" : "Download"}
      </button>
    </div>
  );
}

function Thumbnail({ a, email, isMobile, onOpen }: { a: Attachment; email: string; isMobile: boolean; onOpen(): void }) {
  const [failed, setFailed] = useState(false);
  if (failed)
    return (
      <div className="sync-thumb-failed" onClick={onOpen} style={{ padding: 10, border: "1px solid rgba(127,127,127,0.3)", borderRadius: 8, cursor: "pointer" }}>
        📄 {a.fileName}
      </div>
    );
  return (
    <img
      className="sync-thumb"
      src={attachmentUrl(a.id, email)}
      alt={a.fileName}
      onClick={onOpen}
      onError={() => setFailed(true)}
      style={{ maxWidth: isMobile ? 200 : 260, maxHeight: 200, objectFit: "cover", borderRadius: 8, display: "block", cursor: "pointer" }}
    />
  );
}

export function MessageAttachments({ attachments, email, isMobile }: { attachments: readonly Attachment[]; email: string; isMobile: boolean }) {
  const [viewing, setViewing] = useState<number | null>(null);
  if (attachments.length === 0) return null;
  return (
    <div className="sync-attachments" style={{ display: "flex", flexWrap: "wrap", gap: 6, marginTop: 4 }}>
      {attachments.map((a, i) =>
        isImageAttachment(a) ? (
          <Thumbnail key={a.id} a={a} email={email} isMobile={isMobile} onOpen={() => setViewing(i)} />
        ) : isVideoAttachment(a) ? (
          <div key={a.id} className="sync-video-thumb" onClick={() => setViewing(i)} style={{ position: "relative", cursor: "pointer" }}>
            <video src={attachmentUrl(a.id, email) + "#t=0.1"} muted preload="metadata" style={{ maxWidth: isMobile ? 200 : 260, maxHeight: 200, borderRadius: 8, display: "block" }} />
            <span aria-hidden="true" style={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center", fontSize: 28, color: "#fff" }}>▶</span>
          </div>
        ) : (
          <FileRow key={a.id} a={a} email={email} isMobile={isMobile} onOpen={() => setViewing(i)} />
        ),
      )}
      {viewing !== null && <AttachmentViewer attachments={attachments} start={viewing} email={email} isMobile={isMobile} onClose={() => setViewing(null)} />}
    </div>
  );
}
