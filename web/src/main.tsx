// The capture goes first, so that everything logged from here on is kept.
import "./frame/diagnostics/installCapture";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { RootBoundary } from "./frame/diagnostics/crash";
import "./styles/index.css";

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
