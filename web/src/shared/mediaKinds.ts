// Images and videos told apart by the file name's extension.

export type MediaKind = "image" | "video";

export const IMAGE_EXTENSIONS: ReadonlySet<string> = new Set([
  "jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff",
  "arw", "cr2", "cr3", "nef", "dng", "orf", "raf", "rw2", "pef", "srw", "x3f", "erf",
]);

export const VIDEO_EXTENSIONS: ReadonlySet<string> = new Set(["mp4", "mov", "avi", "mkv", "webm", "m4v"]);

// The text after the last "." (the whole name when there is none), lower-cased.
export function classifyMediaFile(name: string): MediaKind | null {
  const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  if (IMAGE_EXTENSIONS.has(ext)) return "image";
  if (VIDEO_EXTENSIONS.has(ext)) return "video";
  return null;
}
