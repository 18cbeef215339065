// Colour helpers of the calendar theme and its designer. All pure.

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

const HEX_DIGITS = /^[0-9a-fA-F]+$/;

export function parseHex(input: unknown): Rgb | null {
  if (typeof input !== "string") return null;
  let s = input.trim();
  if (s.startsWith("#")) s = s.slice(1);
  if (!HEX_DIGITS.test(s)) return null;
  if (s.length === 3) s = s[0] + s[0] + s[1] + s[1] + s[2] + s[2];
  if (s.length !== 6) return null;
  return { r: parseInt(s.slice(0, 2), 16), g: parseInt(s.slice(2, 4), 16), b: parseInt(s.slice(4, 6), 16) };
}

export function isValidHex(input: unknown): boolean {
  return parseHex(input) !== null;
}

function channel(v: number): string {
  const c = Math.round(Math.min(255, Math.max(0, v)));
  return c.toString(16).padStart(2, "0");
}

export function toHex({ r, g, b }: Rgb): string {
  return "#" + channel(r) + channel(g) + channel(b);
}

const RGB_TEXT = /^rgba?\(\s*(\d+)[\s,]+(\d+)[\s,]+(\d+)/i;

export function normalizeColor(input: unknown, fallback = "#808080"): string {
  if (input === undefined || input === null || input === "") return fallback;
  const hex = parseHex(input);
  if (hex) return toHex(hex);
  if (typeof input === "string") {
    const m = RGB_TEXT.exec(input.trim());
    if (m) return toHex({ r: Number(m[1]), g: Number(m[2]), b: Number(m[3]) });
  }
  return fallback;
}

export interface Hsl {
  h: number;
  s: number;
  l: number;
}

export function rgbToHsl(color: unknown): Hsl {
  const rgb = parseHex(normalizeColor(color, "#808080")) ?? { r: 128, g: 128, b: 128 };
  const r = rgb.r / 255;
  const g = rgb.g / 255;
  const b = rgb.b / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  const d = max - min;
  if (d !== 0) {
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
  }
  return { h: Math.round(h), s: Math.round(s * 100), l: Math.round(l * 100) };
}

export function hslToHex(h: number, s: number, l: number): string {
  const sf = s / 100;
  const lf = l / 100;
  const a = sf * Math.min(lf, 1 - lf);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return (lf - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))) * 255;
  };
  return toHex({ r: f(0), g: f(8), b: f(4) });
}

// Dark text on light colours, white on the rest.
export function contrastColor(color: unknown): string {
  const { r, g, b } = parseHex(normalizeColor(color))!;
  const luma = (0.299 * r + 0.587 * g + 0.114 * b) / 255;
  return luma > 0.6 ? "#111111" : "#ffffff";
}

export function rgbaOf(color: string, alpha: number): string {
  const { r, g, b } = parseHex(color)!;
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}
