// Saving a message's attachment to disk: the save dialog on the computer, a free numbered name in
// the app's documents folder on the phone, and the file streamed in Base64 pieces over the bridge.
import { invoke } from "../shared/bridge";
import { attachmentUrl, type Attachment } from "./chatText";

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

// "a.jpg" -> "a" and ".jpg"; a name without a dot (or only a leading one) has no extension.
function splitName(name: string): { base: string; ext: string } {
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? { base: name, ext: "" } : { base: name.slice(0, dot), ext: name.slice(dot) };
}

export const MAX_NUMBERED_NAME = 99;

// The first name free in `folder`: the name itself, else "{base} ({n}){extension}" for n 2..99;
// null when every one is taken.
export async function freeDownloadName(folder: string, name: string, exists: (path: string) => Promise<boolean>, join: (a: string, b: string) => Promise<string>): Promise<{ name: string; path: string } | null> {
  const { base, ext } = splitName(name);
  for (let n = 1; n <= MAX_NUMBERED_NAME; n++) {
    const candidate = n === 1 ? name : `${base} (${n})${ext}`;
    const path = await join(folder, candidate);
    if (!(await exists(path))) return { name: candidate, path };
  }
  return null;
}

class NoFreeName extends Error {}

// A download reaches the disk in pieces of this many bytes, each one bridge message of Base64
// text: a large file is never whole in memory, nor a list of numbers four times its size.
export const DOWNLOAD_PIECE_BYTES = 4 * 1024 * 1024;

const BASE64_DIGITS = new TextEncoder().encode("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

// Standard Base64 with padding, by table: a binary string for btoa would cost a copy and a
// string many times the piece in some engines.
export function base64Of(bytes: Uint8Array): string {
  const native = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (typeof native === "function") return native.call(bytes);
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = BASE64_DIGITS[v >> 18];
    out[o++] = BASE64_DIGITS[(v >> 12) & 63];
    out[o++] = BASE64_DIGITS[(v >> 6) & 63];
    out[o++] = BASE64_DIGITS[v & 63];
  }
  if (i < bytes.length) {
    const two = i + 1 < bytes.length;
    const v = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
    out[o++] = BASE64_DIGITS[v >> 18];
    out[o++] = BASE64_DIGITS[(v >> 12) & 63];
    out[o++] = two ? BASE64_DIGITS[(v >> 6) & 63] : 61;
    out[o++] = 61;
  }
  return new TextDecoder().decode(out);
}

// Streams the attachment to `path` as it arrives. A file of more than one piece gathers in a
// hidden file beside `path` that takes its place only with the last piece (opened with
// `firstOptions`), so a download that breaks off, or a kill, leaves no part of it and an
// existing file untouched.
async function saveTo(a: Attachment, email: string, path: string, firstOptions: Record<string, boolean>): Promise<void> {
  const r = await fetch(attachmentUrl(a.id, email, true));
  if (!r.ok) throw new Error(`Server responded ${r.status}`);
  const piece = new Uint8Array(DOWNLOAD_PIECE_BYTES);
  let filled = 0;
  let started = false;
  // The first piece answers the handle that names this file's later pieces.
  let handle = "";
  const write = async (options: Record<string, unknown>) => {
    const data = { base64: base64Of(piece.subarray(0, filled)) };
    const answer = await invoke<unknown>("plugin:fs|write_file", { path, data, options });
    if (options.piece === "first") handle = typeof answer === "string" ? answer : "";
    filled = 0;
  };
  const take = async (bytes: Uint8Array) => {
    for (let at = 0; at < bytes.length; ) {
      const n = Math.min(bytes.length - at, piece.length - filled);
      piece.set(bytes.subarray(at, at + n), filled);
      filled += n;
      at += n;
      if (filled === piece.length) {
        const first = !started;
        started = true;
        await write(first ? { ...firstOptions, piece: "first" } : { piece: "next", handle });
      }
    }
  };
  try {
    const reader = r.body?.getReader();
    if (!reader) await take(new Uint8Array(await r.arrayBuffer()));
    else
      for (let next = await reader.read(); !next.done; next = await reader.read()) await take(next.value);
    await write(started ? { piece: "last", handle } : firstOptions);
  } catch (e) {
    if (started) await invoke("plugin:fs|write_file", { path, data: { base64: "" }, options: { piece: "discard", handle } }).catch(() => {});
    throw e;
  }
}

// The phone keeps downloads in the app's documents folder, never over an existing file.
async function saveOnPhone(a: Attachment, email: string): Promise<void> {
  const folder = await invoke<string>("plugin:path|resolve_directory", { directory: "Document" });
  const name = safeFileName(a.fileName);
  const free = await freeDownloadName(
    folder,
    name,
    async (path) => (await invoke<boolean>("plugin:fs|exists", { path })) === true,
    (x, y) => invoke<string>("plugin:path|join", { paths: [x, y] }),
  );
  if (!free) throw new NoFreeName(`"${name}" and its numbered names up to ${MAX_NUMBERED_NAME} are all taken`);
  await saveTo(a, email, free.path, { createNew: true });
  await invoke("plugin:dialog|message", { message: `"${free.name}" was saved to Lumenfold's folder in your Files app.`, title: "Download complete", kind: "info" });
}

// The desktop's save dialog: titled with the action and the file, opened in the user's Downloads
// folder (the bare name, in whatever folder the dialog picks, when that folder is unknown).
async function saveDialogOptions(name: string): Promise<{ options: { title: string; defaultPath: string } }> {
  let defaultPath = name;
  try {
    const downloads = await invoke<string>("plugin:path|resolve_directory", { directory: "Download" });
    if (downloads) defaultPath = await invoke<string>("plugin:path|join", { paths: [downloads, name] });
  } catch (e) {
    console.warn("No Downloads folder for the save dialog:", e);
  }
  return { options: { title: `Save ${name}`, defaultPath } };
}

export async function downloadAttachment(a: Attachment, email: string, isMobile = false): Promise<void> {
  if (downloading) return;
  downloading = true;
  try {
    if (isMobile) {
      await saveOnPhone(a, email);
      return;
    }
    const path = await invoke<string | null>("plugin:dialog|save", await saveDialogOptions(safeFileName(a.fileName)));
    if (!path) return;
    await saveTo(a, email, path, { create: true });
  } catch (e) {
    console.error("Failed to download attachment:", e);
    const message =
      e instanceof NoFreeName
        ? `Couldn't save this file: ${e.message} in Lumenfold's folder. Rename or remove some of them and try again.`
        : "Couldn't download this file. Check your connection and try again.";
    await invoke("plugin:dialog|message", { message, title: "Download failed", kind: "error" }).catch(() => {});
  } finally {
    downloading = false;
  }
}
