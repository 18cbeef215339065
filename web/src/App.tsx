// Placeholder root component: the frame (tabs, settings, update flow) replaces it.
import { useEffect, useState } from "react";
import { invoke, osInfo } from "./shared/bridge";
import { DevConsole } from "./console/DevConsole";
import { WhatsNewModal, useWhatsNew } from "./frame/diagnostics/WhatsNew";
import { baseTheme } from "./frame/theme";

export default function App() {
  const [build, setBuild] = useState<string | null>(null);
  const { whatsNew, isFreshInstall, closeWhatsNew } = useWhatsNew();
  const theme = baseTheme(true);
  useEffect(() => {
    invoke<string>("get_app_version").then(setBuild, () => setBuild(null));
  }, []);
  const os = osInfo();
  return (
    <div id="app-placeholder" style={{ color: "#e0e0e0", fontFamily: "system-ui, sans-serif", padding: 24 }}>
      <p>The user interface is not built yet.</p>
      <p>
        Build {build ?? "…"}
        {os ? ` · ${os.osType} ${os.arch}` : ""}
      </p>
      {/* the hidden "console" tab, shown here until the frame's tabs exist */}
      <div style={{ height: 420 }}>
        <DevConsole theme={theme} isMobile={false} />
      </div>
      {whatsNew && (
        <WhatsNewModal version={whatsNew.version} content={whatsNew.content} isFreshInstall={isFreshInstall} isMobile={false} theme={theme} onClose={closeWhatsNew} />
      )}
    </div>
  );
}
