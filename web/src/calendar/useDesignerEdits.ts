// The designer's editing state: the open group and colour editor, the reset question, the undo
// stack and the passing notice. All of it is dropped when the designer closes.
import { useEffect, useState } from "react";
import type { CalendarColors, CalendarMode } from "./calendarTheme";
import { pushUndo } from "./designCode";
import { copyOf, withModesReset, withoutToken, withToken } from "./designerEdits";

export const NOTICE_MS = 7000;

export function useDesignerEdits(o: { open: boolean; darkMode: boolean; mode: CalendarMode; colors: CalendarColors; onChange(colors: CalendarColors): void }) {
  const { open, darkMode, mode, colors, onChange } = o;
  const [openGroup, setOpenGroup] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [confirmReset, setConfirmReset] = useState(false);
  const [undo, setUndo] = useState<CalendarColors[]>([]);
  const [notice, setNotice] = useState<string | null>(null);

  useEffect(() => {
    if (open) return;
    setOpenGroup(null);
    setEditing(null);
    setConfirmReset(false);
    setNotice(null);
    setUndo([]);
  }, [open]);
  useEffect(() => setEditing(null), [darkMode]);
  useEffect(() => {
    if (notice === null) return;
    const id = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(id);
  }, [notice]);

  const remember = () => setUndo((s) => pushUndo(s, colors));
  const setToken = (key: string, value: string) => onChange(withToken(colors, mode, key, value));
  const clearToken = (key: string) => onChange(withoutToken(colors, mode, key));
  const toggleEditor = (key: string) => {
    if (editing === key) return setEditing(null);
    remember();
    setEditing(key);
  };
  const doUndo = () => {
    const last = undo[undo.length - 1];
    if (!last) return;
    setUndo(undo.slice(0, -1));
    setEditing(null);
    onChange(copyOf(last));
  };
  const resetModes = (which: CalendarMode[]) => {
    remember();
    const next = withModesReset(colors, which);
    setEditing(null);
    setConfirmReset(false);
    onChange(next);
  };

  return {
    openGroup, setOpenGroup, editing, setEditing, confirmReset, setConfirmReset, canUndo: undo.length > 0, notice, setNotice,
    remember, setToken, clearToken, toggleEditor, doUndo, resetModes,
  };
}
