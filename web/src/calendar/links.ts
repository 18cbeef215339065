// The addresses the Calendar tab opens, and the one way it opens them: the core's opener, whose
// scheme rules refuse anything but web, mail and phone addresses.
import { buildSetting, invoke } from "../shared/bridge";

export function openUrl(url: string): Promise<void> {
  return invoke<void>("open_app_url", { url, fallbackUrl: "" });
}

const trimSlash = (s: string) => s.replace(/\/+$/, "");

/** "tel:" followed by the number's digits. */
export function telHref(phone: string): string {
  return "tel:" + phone.replace(/\D/g, "");
}

export function googleMapsUrl(address: string): string {
  const base = buildSetting("googleMapsUrl") || "https://www.google.com/maps/search/";
  return base + "?api=1&query=" + encodeURIComponent(address);
}

export function appleMapsUrl(address: string): string {
  const base = buildSetting("appleMapsUrl") || "https://maps.apple.com/";
  return base + "?q=" + encodeURIComponent(address);
}

/** The back office's gallery search for one company. */
export function companyGalleryUrl(company: string): string {
  const group = encodeURIComponent(company).replace(/%20/g, "+");
  const keys = ["id", "client", "galleryAuthor", "group", "address", "dateCreated"];
  const query = keys.map((k) => `GallerySearch%5B${k}%5D=${k === "group" ? group : ""}`).join("&");
  return trimSlash(buildSetting("galleryBackOfficeUrl")) + "/gallery/index?" + query + "&page=1";
}

/** Lower-case, apostrophes dropped, every other run of non-alphanumerics one hyphen, none at the ends. */
export function addressSlug(address: string): string {
  return address.toLowerCase().replace(/'/g, "").replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
}

/** The guest page of an address on the client-gallery service; "" for an empty address. */
export function directGuestLink(address: string, base: string = buildSetting("galleryBaseUrl")): string {
  if (address.trim() === "") return "";
  return trimSlash(base) + "/dashboard/guest/" + addressSlug(address);
}

// North American numbers: optional 1 or +1, an area code from 2-9 (optionally in parentheses),
// then three and four digits, separated by blanks, dots, hyphens or nothing.
const PHONE = /(?:\+?1[\s.-]?)?(?:\(\s*[2-9]\d{2}\s*\)|[2-9]\d{2})[\s.-]?\d{3}[\s.-]?\d{4}(?!\d)/g;

export type TextPiece = { text: string } | { phone: string };

/** A text split into plain runs and telephone numbers. */
export function splitPhones(text: string): TextPiece[] {
  const out: TextPiece[] = [];
  let last = 0;
  for (const m of text.matchAll(PHONE)) {
    const at = m.index ?? 0;
    // a number glued to preceding digits is part of something else
    if (at > 0 && /\d/.test(text[at - 1])) continue;
    if (at > last) out.push({ text: text.slice(last, at) });
    out.push({ phone: m[0] });
    last = at + m[0].length;
  }
  if (last < text.length) out.push({ text: text.slice(last) });
  return out;
}
