// Keeping credentials out of what the console shows and records and out of what a problem report
// sends: keys that name a secret have their values masked in objects and addresses, and free text
// has known secret values and credential-shaped runs replaced.
export const MASK = "••••••";

export function isSecretKey(key: string): boolean {
  const k = key.toLowerCase().replace(/[-_\s]/g, "");
  return (
    k.includes("password") || k.includes("passwd") || k.includes("secret") || k.includes("token") ||
    k.startsWith("refresh") || k.startsWith("access") || k === "pass" || k === "pwd" || k === "apikey"
  );
}

export function maskSecrets(value: unknown, seen = new Set<object>()): unknown {
  if (!value || typeof value !== "object" || seen.has(value)) return value;
  seen.add(value);
  if (Array.isArray(value)) return value.map((v) => maskSecrets(v, seen));
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) out[k] = isSecretKey(k) && v !== null && v !== undefined && v !== "" ? MASK : maskSecrets(v, seen);
  return out;
}

// The address with the value of every secret query key masked; the rest stays as written.
export function maskUrlSecrets(url: string): string {
  return url.replace(/([?&])([^=&#?]*)=([^&#?]*)/g, (all, sep: string, rawKey: string, value: string) => {
    let key = rawKey;
    try {
      key = decodeURIComponent(rawKey.replace(/\+/g, " "));
    } catch {
      // a malformed key is checked as written
    }
    return isSecretKey(key) && value !== "" ? `${sep}${rawKey}=${MASK}` : all;
  });
}

// ---- free text: the diagnostic bundle that leaves the machine ----------------------------------
export const REDACTED = "[redacted]";
// Shorter known values would hit ordinary words too often to be worth replacing.
export const MIN_KNOWN_SECRET = 6;

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// Each rule keeps what names the secret and replaces only the value.
const TEXT_RULES: [RegExp, string][] = [
  [/("?authorization"?[ \t]*[:=][ \t]*"?)[^"\s][^"\n]{3,}/gi, "$1" + REDACTED],
  [/\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]{8,}/g, "$1 " + REDACTED],
  [
    /("?(?:refresh_?token|access_?token|id_?token|client_?secret|password|passwd|api_?key)"?[ \t]*[:=][ \t]*"?)[^"&,}\s]{4,}/gi,
    "$1" + REDACTED,
  ],
  [/1\/\/[A-Za-z0-9_-]{20,}/g, "[redacted-refresh-token]"],
  [/ya29\.[A-Za-z0-9_-]{10,}/g, "[redacted-access-token]"],
  [/([A-Za-z][A-Za-z0-9+.-]*:\/\/[^\s:/@]+:)[^\s@/]+@/g, "$1" + REDACTED + "@"],
  [/[A-Za-z0-9_-]{60,}\.[A-Za-z0-9_-]{20,}/g, "[redacted-token]"],
];

// The text with every known secret value, then everything that looks like a credential, replaced.
export function redactSecrets(text: string, known: readonly (string | null | undefined)[] = []): string {
  // Longest first, so a value that contains another is replaced whole.
  const values = [...new Set(known.filter((v): v is string => typeof v === "string" && v.length >= MIN_KNOWN_SECRET))].sort(
    (a, b) => b.length - a.length,
  );
  let out = text;
  if (values.length) out = out.replace(new RegExp(values.map(escapeRegExp).join("|"), "g"), REDACTED);
  for (const [re, to] of TEXT_RULES) out = out.replace(re, to);
  return out;
}
