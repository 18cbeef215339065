// A message's attachments: image thumbnails, video frames and file rows, and their downloads.
import { useState } from "react";
import { invoke } from "../shared/bridge";
import { attachmentUrl, extensionLabel, formatFileSize, isImageAttachment, isVideoAttachment, type Attachment } from "./chatText";

// The service names the file; only one plain file-name component of it reaches the save dialog.
export function safeFileName(name: string): string {
  let n = (name.split(/[\\/]/).pop() ?? "")
    .replace(/[\u0000-\u001f\u007f-\u009f]/g, "")
    .trim();
  while (n.includes("..")) n = n.replace(/\.\./g, ".");
  n = n.replace(/^\.+/, "").slice(0, 200);
  return n === "" ? "attachment" : n;
}

let downloading = false;

export async function downloadAttachment(a: Attachment, email: string): Promise<void> {
  if (downloading) return;
  downloading = true;
  try {
    const path = await invoke<string | null>("plugin:dialog|save", { options: { defaultPath: safeFileName(a.fileName) } });
    if (!path) return;
    const r = await fetch(attachmentUrl(a.id, email, true));
    if (!r.ok) throw new Error(`Server responded ${r.status}`);
    const bytes = new Uint8Array(await r.arrayBuffer());
    await invoke("plugin:fs|write_file", { path, data: Array.from(bytes), options: { create: true } });
  } catch (e) {
    console.error("Failed to download attachment:", e);
    await invoke("plugin:dialog|message", { message: "Couldn't download this file. Check your connection and try again.", title: "Download failed", kind: "error" }).catch(() => {});
  } finally {
    downloading = false;
  }
}

function FileRow({ a, email }: { a: Attachment; email: string }) {
  const [busy, setBusy] = useState(false);
  const detail = [extensionLabel(a.fileName), Number.isFinite(a.sizeBytes) ? formatFileSize(a.sizeBytes) : ""].filter(Boolean).join(" · ");
  return (
    <div className="sync-file-row" style={{ display: "flex", alignItems: "center", gap: 8, border: "1px solid rgba(127,127,127,0.3)", borderRadius: 8, padding: "6px 10px", maxWidth: 360 }}>
      <span aria-hidden="true">📄</span>
      <span style={{ flex: 1, minWidth: 0 }}>
        <span style={{ display: "block", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{a.fileName}</span>
        <span style={{ fontSize: 12, opacity: 0.7 }}>{detail}</span>
      </span>
      <button
        type="button"
        disabled={busy}
        onClick={() => {
          setBusy(true);
          void downloadAttachment(a, email).finally(() => setBusy(false));
        }}
      >
        {busy ? "…" : "Download"}
      </button>
    </div>
  );
}

function Thumbnail({ a, email, isMobile }: { a: Attachment; email: string; isMobile: boolean }) {
  const [failed, setFailed] = useState(false);
  if (failed)
    return (
      <div className="sync-thumb-failed" style={{ padding: 10, border: "1px solid rgba(127,127,127,0.3)", borderRadius: 8 }}>
        📄 {a.fileName}
      </div>
    );
  return (
    <img
      className="sync-thumb"
      src={attachmentUrl(a.id, email)}
      alt={a.fileName}
      onError={() => setFailed(true)}
      style={{ maxWidth: isMobile ? 200 : 260, maxHeight: 200, objectFit: "cover", borderRadius: 8, display: "block" }}
    />
  );
}

export function MessageAttachments({ attachments, email, isMobile }: { attachments: readonly Attachment[]; email: string; isMobile: boolean }) {
  if (attachments.length === 0) return null;
  return (
    <div className="sync-attachments" style={{ display: "flex", flexWrap: "wrap", gap: 6, marginTop: 4 }}>
      {attachments.map((a) =>
        isImageAttachment(a) ? (
          <Thumbnail key={a.id} a={a} email={email} isMobile={isMobile} />
        ) : isVideoAttachment(a) ? (
          <div key={a.id} className="sync-video-thumb" style={{ position: "relative" }}>
            <video src={attachmentUrl(a.id, email) + "#t=0.1"} muted preload="metadata" style={{ maxWidth: isMobile ? 200 : 260, maxHeight: 200, borderRadius: 8, display: "block" }} />
            <span aria-hidden="true" style={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center", fontSize: 28, color: "#fff" }}>▶</span>
          </div>
        ) : (
          <FileRow key={a.id} a={a} email={email} />
        ),
      )}
    </div>
  );
}
