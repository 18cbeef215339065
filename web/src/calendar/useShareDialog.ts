// The share dialog's state: which side is shown, the export's name, scope and code, the import
// box and how to apply it, and the clipboard and file actions with their errors.
import { useEffect, useMemo, useState } from "react";
import { errorText, invoke } from "../shared/bridge";
import { copyText } from "../shared/clipboard";
import type { CalendarColors } from "./calendarTheme";
import { buildDesign, designFileName, designFileText, encodeDesign, type ApplyMode, type DesignScope, type ImportedDesign } from "./designCode";
import { colorCount, readImport } from "./designerEdits";

export type ShareTab = "export" | "import";

const COPIED_MS = 2000;

export function useShareDialog(o: { open: boolean; initialShare: ShareTab | null | undefined; colors: CalendarColors }) {
  const { open, colors } = o;
  const [share, setShare] = useState<ShareTab | null>(null);
  const [dialogError, setDialogError] = useState<string | null>(null);
  const [exportName, setExportName] = useState("");
  const [scope, setScope] = useState<DesignScope>("both");
  const [copied, setCopied] = useState(false);
  const [savedTo, setSavedTo] = useState<string | null>(null);
  const [importText, setImportText] = useState("");
  const [applyMode, setApplyMode] = useState<ApplyMode>("replace");

  useEffect(() => {
    if (open) {
      setShare(o.initialShare ?? null);
      return;
    }
    setShare(null);
    setImportText("");
    setDialogError(null);
  }, [open, o.initialShare]);
  useEffect(() => {
    if (!copied) return;
    const id = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(id);
  }, [copied]);

  const reading = useMemo(() => readImport(importText), [importText]);
  const imported: ImportedDesign | null = reading?.ok ? reading.design : null;
  const design = useMemo(() => buildDesign(exportName, colors, scope, new Date()), [exportName, colors, scope]);
  const exportCount = colorCount(design.colors);
  const code = useMemo(() => encodeDesign(design), [design]);

  const saveFile = async () => {
    setDialogError(null);
    try {
      const path = await invoke<string | null>("plugin:dialog|save", {
        options: { defaultPath: designFileName(design.name), filters: [{ name: "Calendar design", extensions: ["json"] }] },
      });
      if (!path) return;
      await invoke("plugin:fs|write_file", { path, data: designFileText(buildDesign(exportName, colors, scope, new Date())), options: { create: true } });
      setSavedTo(path);
    } catch (e) {
      setDialogError(errorText(e) || "The design couldn't be saved.");
    }
  };
  const openFile = async () => {
    setDialogError(null);
    try {
      const path = await invoke<string | null>("plugin:dialog|open", {
        options: { multiple: false, directory: false, filters: [{ name: "Calendar design", extensions: ["json", "txt"] }] },
      });
      if (!path) return;
      setImportText(await invoke<string>("plugin:fs|read_text_file", { path }));
    } catch (e) {
      setDialogError(errorText(e) || "That file couldn't be opened.");
    }
  };
  const paste = async () => {
    setDialogError(null);
    try {
      const text = await navigator.clipboard.readText();
      if (text.trim() === "") setDialogError("There's nothing on the clipboard to paste.");
      else setImportText(text);
    } catch {
      setDialogError("This device won't let the app read the clipboard — paste into the box instead.");
    }
  };
  const copyCode = async () => {
    setDialogError(null);
    if (await copyText(code)) setCopied(true);
    else setDialogError("Couldn't reach the clipboard — select the code below and copy it by hand.");
  };

  return {
    share, setShare, dialogError, setDialogError, exportName, setExportName, scope, setScope, copied, savedTo, importText, setImportText,
    applyMode, setApplyMode, reading, imported, exportCount, code, saveFile, openFile, paste, copyCode,
  };
}

export type ShareDialogState = ReturnType<typeof useShareDialog>;
