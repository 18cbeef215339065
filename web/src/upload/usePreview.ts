// The preview of the local folder: the photos and videos listed, opened at the one clicked.
import { useState } from "react";
import { classifyMediaFile } from "../shared/mediaKinds";
import type { FileEntry } from "./entries";
import type { PreviewSibling } from "./PreviewViewer";
import { joinPath } from "./transfers";
import type { LocalListing } from "./useLocalListing";

export function usePreview(local: LocalListing) {
  const [preview, setPreview] = useState<{ siblings: PreviewSibling[]; index: number } | null>(null);

  const open = async (entry: FileEntry) => {
    const media = local.files.filter((f) => !f.is_dir && classifyMediaFile(f.name) !== null);
    const siblings: PreviewSibling[] = [];
    for (const f of media) siblings.push({ file: f, path: await joinPath(local.path, f.name) });
    setPreview({ siblings, index: Math.max(0, media.findIndex((f) => f.name === entry.name)) });
  };

  return { preview, open, close: () => setPreview(null) };
}
