// The capture goes first, so that everything logged from here on is kept.
import "./frame/diagnostics/installCapture";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { RootBoundary, registerReportWindow } from "./frame/diagnostics/crash";
import ReportWindow from "./sync/reports/ReportWindow";
import { WhatsNewHost } from "./frame/diagnostics/WhatsNew";
import { registerDiagnostics } from "./frame/diagnosticsSlot";
import { DevConsole } from "./console/DevConsole";
import "./styles/index.css";

registerDiagnostics({ DevConsole, WhatsNew: WhatsNewHost });
registerReportWindow(ReportWindow);

let stored = "clean";
try {
  if (localStorage.getItem("calendar_selected_event") !== null) stored = "event-restored";
} catch {
  // storage refused: treat as clean
}
console.log("[boot]", Math.round(performance.now()), document.visibilityState, stored);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RootBoundary>
      <App />
    </RootBoundary>
  </StrictMode>,
);
