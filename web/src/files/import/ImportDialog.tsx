// Copying a card into the Media Source: pick a drive, browse it, select, choose the shoot, copy.
import { useState } from "react";
import { useDialogFocus } from "../../shared/dialogFocus";
import { readLocal, writeLocal } from "../../shared/localStore";
import type { AppTheme } from "../../shared/theme";
import ImportBody from "./ImportBody";
import ImportCalendarPanel from "./ImportCalendarPanel";
import { itemsText } from "./importFormats";
import { DestinationPicker, MediaTypeChooser } from "./ImportQuestions";
import { parentPath } from "./importRules";
import { dialogBox, dialogColumn, dialogFooter, dialogMain, growText, importButton, overlay, shownPath } from "./importStyles";
import ImportToolbar from "./ImportToolbar";
import type { FetchDayEvents } from "../shared/shootNotes";
import { useCardBrowser } from "./useCardBrowser";
import { useImportCalendar } from "./useImportCalendar";
import { useImportCopy, type ImportedInto, type ImportMode } from "./useImportCopy";

const MODE_KEY = "sorter_import_mode";

export interface ImportDialogProps {
  theme: AppTheme;
  open: boolean;
  onClose(): void;
  mediaSource: string;
  fetchDayEvents: FetchDayEvents;
  // Called after a finished copy: the shoot becomes the target, the Unsorted pane shows the folder.
  onImported?(into: ImportedInto): void;
}

export default function ImportDialog(p: ImportDialogProps) {
  const { theme } = p;
  const [importing, setImporting] = useState(false);
  const [done, setDone] = useState(false);
  const [mode, setMode] = useState<ImportMode>(() => (readLocal(MODE_KEY) === "advanced" ? "advanced" : "basic"));
  const cal = useImportCalendar(p.fetchDayEvents);
  const { drives, shown, listing, listingFolder, selection, setSelection, anchor, setAnchor, refreshing, ejecting, openFolder, currentDrive, atRoot, eject, refreshByHand, recheckCard } =
    useCardBrowser({ open: p.open, importing, setDone });
  const { progress, picker, setPicker, chooser, setChooser, loadPicker, copySelected, chooseShoot, chooseTarget } = useImportCopy({
    mediaSource: p.mediaSource, fetchDayEvents: p.fetchDayEvents, onImported: p.onImported, afterFailure: () => void recheckCard(), mode, listing, selection, setImporting, setDone,
  });

  // Escape waits while a copy runs, as the overlay's click does.
  const dialog = useDialogFocus({ open: p.open, onClose: p.onClose, busy: importing });

  const back = () => {
    if (done) {
      setDone(false);
      return;
    }
    if (atRoot || importing) return;
    void openFolder(parentPath(shown));
  };

  const setImportMode = (m: ImportMode) => {
    setMode(m);
    writeLocal(MODE_KEY, m);
    if (m === "basic") cal.setCalOpen(false);
  };

  if (!p.open) return null;

  const count = selection.length;
  const items = itemsText(count);
  const button = (primary = false) => importButton(theme, primary);

  return (
    <div
      className="import-overlay"
      onClick={(e) => e.target === e.currentTarget && !importing && p.onClose()}
      style={overlay(theme)}
    >
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="Import Media" style={dialogBox(theme, cal.calOpen)}>
        <ImportToolbar
          theme={theme} importing={importing} done={done} atRoot={atRoot} onBack={back}
          drives={drives} currentDrive={currentDrive} ejecting={ejecting} refreshing={refreshing}
          onOpenDrive={(d) => void openFolder(d)} onEject={() => void eject()} onRefresh={() => void refreshByHand()}
          mode={mode} onMode={setImportMode} calOpen={cal.calOpen} onToggleCalendar={cal.toggleCalendar}
        />
        <div style={shownPath(theme)}>{shown || " "}</div>
        <div style={dialogMain}>
          <div style={dialogColumn}>
            <ImportBody
              theme={theme} done={done} importing={importing} progress={progress} shown={shown} listing={listing} listingFolder={listingFolder}
              selection={selection} anchor={anchor} setSelection={setSelection} setAnchor={setAnchor}
              onOpenFolder={(path) => void openFolder(path)} onClose={p.onClose}
            />
          </div>
          {cal.calOpen && (
            <ImportCalendarPanel
              theme={theme} calAsc={cal.calAsc} calLoading={cal.calLoading} calError={cal.calError} calEvents={cal.calEvents} copiedKey={cal.copiedKey}
              onFlipOrder={cal.flipCalendarOrder} onRefresh={() => void cal.loadCalendar()} onCopy={(key, text) => void cal.copyText(key, text)}
            />
          )}
        </div>
        {!done && !importing && (
          <div style={dialogFooter(theme)}>
            <span className="import-footer-count" style={growText}>{count} items selected</span>
            <button style={button()} onClick={p.onClose}>Cancel</button>
            <button style={button(true)} disabled={count === 0} onClick={() => void copySelected()}>Copy Selected To...</button>
          </div>
        )}
      </div>
      {picker && (
        <DestinationPicker
          theme={theme} picker={picker} items={items} onClose={() => setPicker(null)}
          onDay={(day) => void loadPicker(day)} onShoot={(day, folder) => void chooseShoot(day, folder)}
        />
      )}
      {chooser && (
        <MediaTypeChooser
          theme={theme} chooser={chooser} items={items} onClose={() => setChooser(null)} onTarget={(t) => void chooseTarget(t)}
          onOtherShoot={() => { setChooser(null); void loadPicker(chooser.day); }}
        />
      )}
    </div>
  );
}
