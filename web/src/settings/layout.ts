// Which layout the Settings screen draws and how it names the operating system.

export interface ScreenLayout {
  small: boolean;
  osName: string;
}

const isIpad = (ua: string, touchPoints: number) => ua.includes("iPad") || (ua.includes("Macintosh") && touchPoints > 0);

const DESKTOP_NAMES: Record<string, string> = { windows: "Windows", macos: "macOS", linux: "Linux" };

// `osType` is the platform's answer, or null when it could not be read.
export function layoutFor(osType: string | null, ua: string, touchPoints: number): ScreenLayout {
  if (osType === "android") return { small: true, osName: "Android" };
  if (osType === "ios") return { small: true, osName: isIpad(ua, touchPoints) ? "iPadOS" : "iOS" };
  if (osType !== null) return { small: false, osName: DESKTOP_NAMES[osType] ?? "your computer" };
  if (isIpad(ua, touchPoints)) return { small: true, osName: "iPadOS" };
  if (/iPhone|iPod/.test(ua)) return { small: true, osName: "iOS" };
  if (ua.includes("Android")) return { small: true, osName: "Android" };
  if (ua.includes("Win")) return { small: false, osName: "Windows" };
  if (ua.includes("Mac")) return { small: false, osName: "macOS" };
  if (ua.includes("Linux")) return { small: false, osName: "Linux" };
  return { small: false, osName: "your computer" };
}
