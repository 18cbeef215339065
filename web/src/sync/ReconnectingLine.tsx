// A quiet line while the live socket is lost: new messages may be late until it is back.
import { useEffect, useState } from "react";
import { SyncCache } from "./syncCache";

export default function ReconnectingLine() {
  const [down, setDown] = useState(SyncCache.socketDown);
  useEffect(() => {
    setDown(SyncCache.socketDown);
    return SyncCache.subscribe(() => setDown(SyncCache.socketDown));
  }, []);
  if (!down) return null;
  return (
    <div className="sync-reconnecting" role="status" style={{ fontSize: 12, opacity: 0.7, padding: "2px 12px", textAlign: "center" }}>
      Reconnecting to chat…
    </div>
  );
}
