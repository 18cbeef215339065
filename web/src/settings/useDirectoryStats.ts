// One folder's statistics as the Settings screen shows them: measured when the path changes and
// whenever `refresh` is raised; an answer for an earlier path (or after the screen closed) is dropped.
import { useEffect, useState } from "react";
import { invoke } from "../shared/bridge";
import type { DirectoryStats } from "./folderTexts";

export interface DirectoryStatsState {
  stats: DirectoryStats | null;
  loading: boolean;
}

export function useDirectoryStats(path: string, enabled: boolean, refresh: number): DirectoryStatsState {
  // `of` is the path the statistics were measured for, so a refresh keeps them on screen.
  const [state, setState] = useState<DirectoryStatsState & { of: string }>({ stats: null, loading: false, of: "" });
  useEffect(() => {
    if (!enabled || path === "") {
      setState({ stats: null, loading: false, of: "" });
      return;
    }
    let current = true;
    setState((s) => ({ stats: s.of === path ? s.stats : null, loading: true, of: path }));
    invoke<DirectoryStats>("get_directory_stats", { path }).then(
      (stats) => {
        if (current) setState({ stats, loading: false, of: path });
      },
      (e) => {
        console.error("Failed to measure folder:", e);
        if (current) setState({ stats: null, loading: false, of: path });
      },
    );
    return () => {
      current = false;
    };
  }, [path, enabled, refresh]);
  return { stats: state.stats, loading: state.loading };
}
