// A preview's box, its picture, the failure note and the spinner while it loads.
import type { CSSProperties } from "react";

export const previewBox = (style?: CSSProperties): CSSProperties => ({ position: "relative", overflow: "hidden", display: "flex", alignItems: "center", justifyContent: "center", ...style });
export const previewImage = (highRes: boolean): CSSProperties => ({ width: "100%", height: "100%", objectFit: highRes ? "contain" : "cover", display: "block" });
export const previewFailure: CSSProperties = { display: "flex", flexDirection: "column", alignItems: "center", gap: 4, padding: 6, textAlign: "center" };
export const failureIcon = (highRes: boolean): CSSProperties => ({ fontSize: highRes ? 40 : 18 });
export const failureText = (highRes: boolean): CSSProperties => ({ fontSize: highRes ? 14 : 11, color: "#bbb", overflowWrap: "anywhere" });
export const previewWaiting: CSSProperties = { display: "flex", flexDirection: "column", alignItems: "center", gap: 8, color: "#aaa" };
export const spinner: CSSProperties = { width: 28, height: 28, borderRadius: "50%", border: "3px solid #666", borderTopColor: "#fff", animation: "lf-spin 0.9s linear infinite" };
