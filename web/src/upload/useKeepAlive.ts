// Keeps the server connection open while the tab waits on the user (a dialog is open).
import { useEffect } from "react";
import { invoke } from "../shared/bridge";

export const KEEP_ALIVE_MS = 5000;

// Pings the core while `active`, so its idle timeout leaves the connection open.
export function useKeepAlive(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    const ping = () => {
      invoke("keep_alive").catch(() => {});
    };
    ping();
    const id = setInterval(ping, KEEP_ALIVE_MS);
    return () => clearInterval(id);
  }, [active]);
}
