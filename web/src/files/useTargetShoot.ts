// The target shoot's date and shoot folder: the lists under the Output Destination, the stored
// choice, the day change, and the live refresh (timers, focus, and a watch on the folder).
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from "react";
import { readLocal, writeLocal } from "../shared/localStore";
import { todayDateFolder } from "../shared/shootNaming";
import { joinLocal, readFolder, watchTree } from "./shared/platform";
import type { AssetItem } from "./shared/sortedList";
import {
  forgetSelection, migrateSelectionStamp, refreshTarget, SELECTED_DATE_KEY, SELECTED_SHOOT_KEY, SELECTION_DAY_KEY, type RefreshRequest,
} from "./targetShoot";

export interface TargetShootInputs {
  output: string;
  // the sorted list: a day change waits while it holds anything
  sortedRef: MutableRefObject<AssetItem[]>;
  // no live refresh while a commit or Create moves folders
  busyRef: MutableRefObject<{ committing: boolean; creating: boolean }>;
}

const sameNames = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

export function useTargetShoot({ output, sortedRef, busyRef }: TargetShootInputs) {
  const [dates, setDates] = useState<string[]>([]);
  const [date, setDate] = useState("");
  const [shoots, setShoots] = useState<string[]>([]);
  const [shoot, setShoot] = useState("");
  const lastDay = useRef(todayDateFolder());
  const shootRef = useRef(shoot);
  shootRef.current = shoot;
  const dateRef = useRef(date);
  dateRef.current = date;
  const lists = useRef({ dates, shoots });

  // One refresh at a time, each from the choice the one before it made: a live refresh started
  // beside the start's restore of the stored choice could otherwise answer last, from before it.
  const queue = useRef<Promise<void>>(Promise.resolve());
  // Counts the user's choices: one made while a refresh is out wins over what that refresh
  // picked, since the refresh picked from the choice before it.
  const choices = useRef(0);
  const refresh = useCallback(
    (r: Omit<RefreshRequest, "currentShoot">) => {
      const asked = choices.current;
      const run = async () => {
        if (!output) return;
        try {
          const t = await refreshTarget(output, readFolder, joinLocal, { ...r, currentShoot: shootRef.current });
          const date0 = dateRef.current;
          const shoot0 = shootRef.current;
          if (choices.current !== asked && t.date === date0 && t.shoots.includes(shoot0)) t.shoot = shoot0;
          shootRef.current = t.shoot;
          dateRef.current = t.date;
          // Only what changed is set: the live refresh every few seconds mostly finds the same
          // lists, and even a state set to its own value can render the tab again.
          if (!sameNames(lists.current.dates, t.dates)) setDates((lists.current.dates = t.dates));
          if (!sameNames(lists.current.shoots, t.shoots)) setShoots((lists.current.shoots = t.shoots));
          if (t.date !== date0) setDate(t.date);
          if (t.shoot !== shoot0) setShoot(t.shoot);
        } catch (e) {
          console.error("Error scanning date folders:", e);
        }
      };
      queue.current = queue.current.then(run);
      return queue.current;
    },
    [output],
  );

  const liveRefresh = useCallback(() => {
    if (busyRef.current.committing || busyRef.current.creating) return;
    void refresh({ wanted: dateRef.current || todayDateFolder(), force: false, keepShoot: true });
  }, [refresh, busyRef]);

  // Tab start: restore today's choice, else today's folder.
  useEffect(() => {
    migrateSelectionStamp();
    const today = todayDateFolder();
    lastDay.current = today;
    void refresh(readLocal(SELECTION_DAY_KEY) === today ? { wanted: null, force: false, keepShoot: false } : { wanted: today, force: false, keepShoot: false });
  }, [refresh]);

  // Day change and live refresh.
  useEffect(() => {
    const dayCheck = () => {
      const today = todayDateFolder();
      if (today === lastDay.current || sortedRef.current.length > 0) return;
      lastDay.current = today;
      forgetSelection();
      void refresh({ wanted: today, force: false, keepShoot: false });
    };
    const live = liveRefresh;
    const both = () => {
      dayCheck();
      live();
    };
    const dayId = setInterval(dayCheck, 30_000);
    const liveId = setInterval(live, 10_000);
    const onVisible = () => document.visibilityState === "visible" && both();
    window.addEventListener("focus", both);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(dayId);
      clearInterval(liveId);
      window.removeEventListener("focus", both);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [refresh, liveRefresh, sortedRef]);

  // Any change below the Output Destination.
  useEffect(() => {
    if (!output) return;
    let stop: (() => void) | undefined;
    let gone = false;
    watchTree(output, 800, liveRefresh).then(
      (end) => (gone ? end() : (stop = end)),
      (e) => console.warn("Output Destination watch unavailable:", e),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [output, liveRefresh]);

  // The stored choice follows the selection.
  useEffect(() => {
    if (!date) return;
    writeLocal(SELECTED_DATE_KEY, date);
    writeLocal(SELECTION_DAY_KEY, todayDateFolder());
  }, [date]);
  useEffect(() => {
    if (shoot) writeLocal(SELECTED_SHOOT_KEY, shoot);
  }, [shoot]);

  const chooseShoot = useCallback((name: string) => {
    choices.current++;
    shootRef.current = name;
    setShoot(name);
  }, []);

  return { dates, date, shoots, shoot, chooseShoot, refresh, liveRefresh };
}
