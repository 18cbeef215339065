// Which parts of the Sync sidebar are folded away, kept across runs in local storage.
import { useCallback, useState } from "react";
import { readLocalObject } from "../shared/localStore";

export const SIDEBAR_KEY = "sync_sidebar_collapsed_v1";

export interface CollapseFlags {
  channels: boolean;
  dms: boolean;
  sidebar: boolean;
}

// Absent, unreadable or odd values read as open.
export function readCollapseFlags(): CollapseFlags {
  const v = readLocalObject(SIDEBAR_KEY);
  return { channels: v?.channels === true, dms: v?.dms === true, sidebar: v?.sidebar === true };
}

export function writeCollapseFlags(flags: CollapseFlags): void {
  try {
    window.localStorage.setItem(SIDEBAR_KEY, JSON.stringify(flags));
  } catch (e) {
    console.error("Failed to persist sidebar collapse state:", e);
  }
}

// The flags with a setter that stores every change.
export function useCollapseFlags(): [CollapseFlags, (key: keyof CollapseFlags, collapsed: boolean) => void] {
  const [flags, setFlags] = useState(readCollapseFlags);
  const set = useCallback((key: keyof CollapseFlags, collapsed: boolean) => {
    setFlags((cur) => {
      const next = { ...cur, [key]: collapsed };
      writeCollapseFlags(next);
      return next;
    });
  }, []);
  return [flags, set];
}
