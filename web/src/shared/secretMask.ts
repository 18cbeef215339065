// Keeping credentials out of what the console shows and records: keys that name a secret have
// their values replaced by a mask, in objects and in an address's query.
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
