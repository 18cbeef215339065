// The names the Unsorted pane keeps out of its listing while a commit or a delete moves them.
import { useCallback, useMemo, useState } from "react";
import { withHidden, withoutHidden, type HiddenNames } from "./hiddenNames";

export function useHiddenNames() {
  const [hidden, setHidden] = useState<HiddenNames>(new Map());
  const hideNames = useCallback((texts: readonly string[]) => setHidden((h) => withHidden(h, texts)), []);
  const unhideNames = useCallback((texts: readonly string[]) => setHidden((h) => withoutHidden(h, texts)), []);
  const hiddenSet = useMemo(() => new Set(hidden.keys()), [hidden]);
  const clearHidden = () => setHidden(new Map());
  return { hidden, hiddenSet, hideNames, unhideNames, clearHidden };
}
