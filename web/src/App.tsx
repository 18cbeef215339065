// Placeholder root component: the frame (tabs, settings, update flow) replaces it.
import { useEffect, useState } from "react";
import { invoke, osInfo } from "./shared/bridge";

export default function App() {
  const [build, setBuild] = useState<string | null>(null);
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
    </div>
  );
}
