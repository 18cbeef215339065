// The crash path: the root error boundary (it holds the developer console's crash tripwire), the
// crash record in the core's log and the crash screen.
import { Component, useEffect, useState, type ComponentType, type ErrorInfo, type ReactNode } from "react";
import { errorText, invoke } from "../../shared/bridge";
import { CrashTripwire } from "../../shared/crashTripwire";

// ---- error boundary -----------------------------------------------------------------------------
interface BoundaryProps {
  fallback: ComponentType<{ error: unknown; reset: () => void }>;
  onError?: (error: unknown, info: ErrorInfo) => void;
  onReset?: () => void;
  children?: ReactNode;
}

export class ErrorBoundary extends Component<BoundaryProps, { error: unknown; failed: boolean }> {
  state = { error: null as unknown, failed: false };
  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }
  componentDidCatch(error: unknown, info: ErrorInfo) {
    this.props.onError?.(error, info);
  }
  reset = () => {
    this.props.onReset?.();
    this.setState({ error: null, failed: false });
  };
  render() {
    if (this.state.failed) {
      const Fallback = this.props.fallback;
      return <Fallback error={this.state.error} reset={this.reset} />;
    }
    return this.props.children;
  }
}

// ---- the crash record ---------------------------------------------------------------------------
let lastCrashComponentStack = "";
// Whether the last crash record reached the core's log: null while the call runs.
let lastCrashSaved: boolean | null = null;
const savedListeners = new Set<() => void>();

export function onUncaughtError(error: unknown, info: { componentStack?: string | null }): void {
  console.error("Uncaught frontend error:", error, info);
  const message = errorText(error);
  const stack = info.componentStack
    ? info.componentStack
    : error instanceof Error
      ? (error.stack ?? "")
      : "No stack available";
  lastCrashComponentStack = stack;
  lastCrashSaved = null;
  invoke("log_frontend_error", { message, stack }).then(
    () => setSaved(true),
    (e) => {
      console.error("Failed to log the error to the core:", e);
      setSaved(false);
    },
  );
}

function setSaved(v: boolean) {
  lastCrashSaved = v;
  savedListeners.forEach((l) => l());
}

export function getLastCrashComponentStack(): string {
  return lastCrashComponentStack;
}

export interface CrashReportPrefill {
  kind: "bug";
  severity: "critical";
  title: string;
  body: string;
}

export function buildCrashReportPrefill(error: unknown): CrashReportPrefill {
  const message = errorText(error);
  const ownStack = error instanceof Error ? error.stack : undefined;
  const stack = lastCrashComponentStack || ownStack || "No stack available";
  const body = [
    "The app crashed and showed the error screen.",
    "",
    "What I was doing when it happened:",
    "",
    "",
    "--- Automatically included ---",
    "Error: " + message,
    "",
    stack,
  ].join("\n");
  return { kind: "bug", severity: "critical", title: ("Crash: " + message).slice(0, 180), body: body.trim() };
}

export const crashTheme = {
  bg: "#1e1e1e", text: "#e0e0e0", footerBg: "#252526", borderColor: "#444444", inputBg: "#333333",
  inputBorder: "#555", tabInactive: "#888", cardBg: "#2d2d30", cardHover: "#3e3e42", highlight: "#007bff",
  modalOverlay: "rgba(0, 0, 0, 0.7)", radiusSm: "8px", radiusMd: "12px", radiusLg: "18px",
  shadowCard: "0 4px 16px rgba(0, 0, 0, 0.4)", accent: "#007bff", statusSafe: "#27ae60",
  statusWarning: "#f1c40f", statusDanger: "#e74c3c",
};

// The problem-report window belongs to the messaging screens; they register it here when loaded.
export interface ReportWindowProps {
  theme: typeof crashTheme;
  isMobile: boolean;
  appVersion: string;
  osName: string;
  onClose: () => void;
  prefill: CrashReportPrefill;
}
let reportWindow: ComponentType<ReportWindowProps> | null = null;
export function registerReportWindow(c: ComponentType<ReportWindowProps> | null): void {
  reportWindow = c;
}

function Missing(): never {
  throw new Error("The report window is not available");
}

// ---- crash screen -------------------------------------------------------------------------------
const overlay = { position: "fixed" as const, inset: 0, background: "rgba(0, 0, 0, 0.7)", display: "flex", alignItems: "center", justifyContent: "center" };
const card = { background: "#2d2d30", color: "#e0e0e0", width: 350, maxWidth: "90%", borderRadius: 12, padding: 20, textAlign: "center" as const };

export function CrashScreen({ error, reset }: { error: unknown; reset: () => void }) {
  const [confirming, setConfirming] = useState(false);
  const [reporting, setReporting] = useState(false);
  const [saved, setSavedState] = useState(lastCrashSaved);
  useEffect(() => {
    const l = () => setSavedState(lastCrashSaved);
    savedListeners.add(l);
    l();
    return () => {
      savedListeners.delete(l);
    };
  }, []);
  const message = errorText(error);
  const Report = reportWindow ?? Missing;
  return (
    <div
      id="crash-screen"
      style={{
        position: "fixed", inset: 0, background: "#1e1e1e", color: "#e74c3c", display: "flex", flexDirection: "column",
        alignItems: "center", justifyContent: "center", fontFamily: "sans-serif", padding: 20, overflow: "auto",
      }}
    >
      <div style={{ fontSize: 48 }}>⚠️</div>
      <h1>Something went wrong.</h1>
      <p className="crash-saved" style={{ color: "#aaa" }}>
        {saved === false ? "The crash report could not be saved to your logs." : "A crash report has been saved to your logs."}
      </p>
      <pre
        className="crash-message"
        style={{
          fontSize: 12, color: "#ff6b6b", background: "#1a1a1a", border: "1px solid #444", borderRadius: 8, padding: 12,
          whiteSpace: "pre-wrap", wordBreak: "break-word", textAlign: "left", maxHeight: 300, maxWidth: "90%", overflow: "auto",
        }}
      >
        {message}
      </pre>
      <div style={{ display: "flex", gap: 12, marginTop: 12 }}>
        <button id="crash-restart" onClick={reset} style={{ background: "#007bff", color: "white", fontWeight: "bold", border: "none", padding: "10px 18px", borderRadius: 8 }}>
          ↻ Restart App
        </button>
        <button onClick={() => setConfirming(true)} style={{ background: "transparent", color: "#aaa", border: "1px solid #888", padding: "10px 18px", borderRadius: 8 }}>
          Clear Cache
        </button>
      </div>
      <button onClick={() => setReporting(true)} style={{ marginTop: 16, background: "transparent", color: "#e0e0e0", border: "1px solid #555", padding: "8px 14px", borderRadius: 8 }}>
        🐞 Report this Problem
      </button>
      <p style={{ fontSize: 12, color: "#888" }}>Sends this error, your logs and your device details to the developer.</p>
      {confirming && (
        <div style={overlay}>
          <div style={card}>
            <h3>Are you sure?</h3>
            <p>This will clear your local app cache and reload the app. Your settings are safe.</p>
            <div style={{ display: "flex", gap: 10, justifyContent: "center" }}>
              <button onClick={() => setConfirming(false)}>Cancel</button>
              <button
                style={{ background: "#e74c3c", color: "white", border: "none" }}
                onClick={() => {
                  localStorage.clear();
                  window.location.reload();
                }}
              >
                Yes, Clear
              </button>
            </div>
          </div>
        </div>
      )}
      {reporting && (
        <ErrorBoundary
          fallback={() => (
            <div style={{ ...overlay, zIndex: 10000 }}>
              <div style={card}>
                <p>The report window couldn't open. Please restart the app and report the problem from Settings → App Info.</p>
                <button onClick={() => setReporting(false)}>Close</button>
              </div>
            </div>
          )}
        >
          <Report
            theme={crashTheme}
            isMobile={window.innerWidth < 700}
            appVersion=""
            osName=""
            onClose={() => setReporting(false)}
            prefill={buildCrashReportPrefill(error)}
          />
        </ErrorBoundary>
      )}
    </div>
  );
}

// The page's root: everything below it that fails while drawing ends on the crash screen.
export function RootBoundary({ children }: { children?: ReactNode }) {
  return (
    <ErrorBoundary fallback={CrashScreen} onError={onUncaughtError} onReset={() => window.location.reload()}>
      {children}
      <CrashTripwire />
    </ErrorBoundary>
  );
}
