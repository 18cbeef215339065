// The side menu's links: the fixed table of outside apps and the user's own shortcuts.
import { buildSetting, calendarLink } from "../shared/bridge";
import { readLocalJson, writeLocal } from "../shared/localStore";

export interface AppShortcut {
  name: string;
  icon: string;
  mobileUrl: string;
  desktopUrl: string;
}

export interface CustomShortcut {
  id: string;
  name: string;
  url: string;
}

// Joins a build's site address with a fixed path; "" when the build names no site.
const under = (base: string, path: string) => (base ? base.replace(/\/+$/, "") + path : "");

// Built on every call: the addresses are read from the page's build settings.
export function appShortcuts(): AppShortcut[] {
  const gallery = buildSetting("galleryBaseUrl");
  const backOffice = buildSetting("galleryBackOfficeUrl");
  const vimeo = under(calendarLink("vimeoSite"), "/parcelview/videos/");
  const amenities = calendarLink("amenitiesSite");
  const legacy = calendarLink("legacyWebApp");
  const product = calendarLink("productSite");
  return [
    { name: "CubiCasa", icon: "📐", mobileUrl: calendarLink("cubicasaWebApp"), desktopUrl: calendarLink("cubicasaSite") },
    { name: "Air Control", icon: "🛩️", mobileUrl: "aloft-aircontrol://", desktopUrl: calendarLink("airControlWebApp") },
    { name: "Matterport", icon: "🧊", mobileUrl: "com.matterport.MatterScan://", desktopUrl: calendarLink("matterportSite") },
    { name: "Zillow 3D Home", icon: "🏠", mobileUrl: "com.zillow.CaptureApp://", desktopUrl: under(calendarLink("zillowSite"), "/3d-home/") },
    { name: "Parcelview", icon: "🖼️", mobileUrl: gallery, desktopUrl: gallery },
    { name: "PVW Backend", icon: "🛠️", mobileUrl: backOffice, desktopUrl: backOffice },
    { name: "PVW Vimeo", icon: "🎬", mobileUrl: vimeo, desktopUrl: vimeo },
    { name: "Amenities", icon: "🏊", mobileUrl: amenities, desktopUrl: amenities },
    { name: "Framewright (Legacy)", icon: "🗂️", mobileUrl: legacy, desktopUrl: legacy },
    { name: "Lumenfold", icon: "✨", mobileUrl: product, desktopUrl: product },
  ];
}

// What open_app_url gets for an app shortcut: the phone address on a phone or tablet, the desktop
// address elsewhere, and always the desktop address as the fallback.
export function appShortcutArgs(s: AppShortcut, onPhoneOrTablet: boolean): { url: string; fallbackUrl: string } {
  return { url: onPhoneOrTablet ? s.mobileUrl : s.desktopUrl, fallbackUrl: s.desktopUrl };
}

export const CUSTOM_SHORTCUTS_KEY = "custom_shortcuts";

const isShortcut = (v: unknown): v is CustomShortcut => {
  const o = v as Record<string, unknown> | null;
  return o !== null && typeof o === "object" && typeof o.id === "string" && typeof o.name === "string" && typeof o.url === "string";
};

export function loadCustomShortcuts(): CustomShortcut[] {
  const v = readLocalJson(CUSTOM_SHORTCUTS_KEY);
  return Array.isArray(v) ? v.filter(isShortcut) : [];
}

export function saveCustomShortcuts(list: CustomShortcut[]): void {
  writeLocal(CUSTOM_SHORTCUTS_KEY, JSON.stringify(list));
}

export function newShortcutId(now: number = Date.now(), random: () => number = Math.random): string {
  let tail = "";
  while (tail.length < 6) tail += Math.floor(random() * 36).toString(36);
  return `custom-${now}-${tail}`;
}

export const LINK_SCHEME_REFUSED = "Only web (http, https), e-mail (mailto) and phone (tel) links can be saved as shortcuts.";

// The address a typed link is stored as, or a refusal. A link with no scheme of its own gets
// "https://"; mailto: and tel: links are kept; any other scheme is refused, as the core would.
export function normalizeLink(raw: string): { url: string } | { error: string } {
  const link = raw.trim();
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//.exec(link)?.[1] ?? /^(mailto|tel|javascript|data|vbscript|file|about|blob):/i.exec(link)?.[1];
  if (scheme === undefined) return { url: "https://" + link };
  const s = scheme.toLowerCase();
  if (s === "http" || s === "https") return { url: link };
  if ((s === "mailto" || s === "tel") && link.length > s.length + 1 && !link.slice(s.length + 1).startsWith("//")) return { url: link };
  return { error: LINK_SCHEME_REFUSED };
}

// Moves the row `fromId` to the place of `toId`, shifting the rows between; anything else keeps the list.
export function moveShortcut(list: CustomShortcut[], fromId: string, toId: string | null): CustomShortcut[] {
  const from = list.findIndex((s) => s.id === fromId);
  const to = list.findIndex((s) => s.id === toId);
  if (from < 0 || to < 0 || from === to) return list;
  const next = [...list];
  const [row] = next.splice(from, 1);
  next.splice(to, 0, row);
  return next;
}

// The front office's telephone link: "tel:" and the digits of the display form.
export const telLink = (display: string) => "tel:" + display.replace(/\D/g, "");

// The business-card page for a user: the page's address with the full name as its fragment.
export function businessCardUrl(page: string, userName: { first: string; last: string } | undefined): string {
  const full = `${userName?.first ?? ""} ${userName?.last ?? ""}`.trim();
  return page ? `${page}#${encodeURIComponent(full)}` : "";
}
