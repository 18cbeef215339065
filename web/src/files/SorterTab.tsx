// The Files screen: the target shoot, its processing notes, the sorted list and the commit.
import { useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../shared/bridge";
import { parseEventList, type CalendarRangeFetch } from "../shared/createShootFolders";
import type { SettingsStore } from "../shared/store";
import type { AppTheme } from "../shared/theme";
import AdvancedPanel from "./AdvancedPanel";
import CleanupNotice from "./CleanupNotice";
import { CreateFoldersButton, useCreateDates, useCreateShootFolders } from "./createFolders";
import ImportDialog from "./import/ImportDialog";
import { joinLocal } from "./shared/platform";
import ProcessingNotes from "./ProcessingNotes";
import { SelectionBar } from "./shared/SortDialogs";
import { useVideoPort } from "./shared/MediaPreview";
import SortedPane, { type SortedApi } from "./sorted/SortedPane";
import SorterToolbar from "./SorterToolbar";
import SortQuestions from "./sorted/SortQuestions";
import UnsortedPane, { type UnsortedApi } from "./unsorted/UnsortedPane";
import Viewer from "./viewer/Viewer";
import { navigableList, unsortedMedia } from "./viewer/viewerFlow";
import { fetchDayFromCore, type FetchDayEvents } from "./shared/shootNotes";
import { canSort as sortAllowed, selectionItems as lookupSelection, sortButtonLabel } from "./sorted/sortChecks";
import {
  emptySortState, isReelLane, REEL_GROUP, loadSortedList, OLD_STACKS_KEY, saveSortedList, targetsForSelection, UNSORTED, type AssetItem, type SortState,
} from "./shared/sortedList";
import { removeLocal } from "./targetShoot";
import { isInside } from "./shared/scanUnsorted";
import { isoToDateFolder, shootFolderMatchesEvent } from "../shared/shootNaming";
import type { ImportedInto } from "./import/useImportCopy";
import { useHiddenNames } from "./unsorted/useHiddenNames";
import { useShootNotes } from "./useShootNotes";
import { useSignedIn } from "./useSignedIn";
import { useSortCommit } from "./sorted/useSortCommit";
import { useSortedActions, type ShootViewTarget } from "./sorted/useSortedActions";
import { useSorterViewer } from "./viewer/useSorterViewer";
import { useTabTimers } from "./useTabTimers";
import { useTargetShoot } from "./useTargetShoot";
import { sortedBox, tabPanel, tabPanes, unsortedBox } from "./tabStyles";

const trimEnd = (p: string) => p.replace(/[\\/]+$/, "");

export interface SorterTabProps {
  theme: AppTheme;
  // the Calendar tab's colours, for the shoot's status chips
  calendarTheme: AppTheme & Record<string, string>;
  isMobile: boolean;
  includeExtras: boolean;
  autoAerials: boolean;
  autoVideos: boolean;
  numberVideosInOrder: boolean;
  defaultExposure: string;
  baseOutputFolder: string;
  rawMediaFolder: string;
  // the automatic cleanup's notice
  showCleanupNotice: boolean;
  outputCleanupAge: string;
  mediaCleanupAge: string;
  trashCleanupAge: string;
  onDismissCleanupNotice(): void;
  onSnoozeCleanupNotice(): void;
  onOpenCleanupSettings(): void;
  // The frame's calendar listing (a JSON text of events for a day range); the core's when absent.
  fetchCalendarJson?: CalendarRangeFetch;
  // the settings store, for the Create dates' `maintainCurrentDate`
  store?: SettingsStore | null;
}

export default function SorterTab(props: SorterTabProps) {
  const { theme } = props;
  const { fetchCalendarJson } = props;
  const fetchDay = useMemo<FetchDayEvents>(
    () => (fetchCalendarJson ? async (iso) => parseEventList(await fetchCalendarJson(iso, iso)) : fetchDayFromCore),
    [fetchCalendarJson],
  );
  const output = props.baseOutputFolder;

  // The after-commit and feedback timers must not fire into an unmounted tab.
  const { timers: commitTimers, later } = useTabTimers();
  const [sort, setSort] = useState<SortState>(() => emptySortState(loadSortedList()));
  const sortedRef = useRef(sort.sorted);
  sortedRef.current = sort.sorted;
  const sortRef = useRef(sort);
  sortRef.current = sort;
  useEffect(() => {
    saveSortedList(sort.sorted);
  }, [sort.sorted]);
  useEffect(() => {
    removeLocal(OLD_STACKS_KEY);
  }, []);

  const { signedIn, known: signInKnown, checkToken } = useSignedIn();
  const [importOpen, setImportOpen] = useState(false);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const { hidden, hiddenSet, hideNames, unhideNames, clearHidden } = useHiddenNames();
  const busyRef = useRef({ committing: false, creating: false });
  const unsortedApi = useRef<UnsortedApi | null>(null);
  const sortedApi = useRef<SortedApi | null>(null);

  const createDates = useCreateDates(props.store ?? null);
  const { dates, date, shoots, shoot, chooseShoot: chooseTarget, refresh, liveRefresh } = useTargetShoot({ output, sortedRef, busyRef });
  const createFolders = useCreateShootFolders({
    tokenExists: signedIn, baseOutputFolder: output, rawMediaFolder: props.rawMediaFolder, startDate: createDates.startDate, endDate: createDates.endDate,
    options: { includeExtras: props.includeExtras, autoCreateAerials: props.autoAerials, autoCreateVideos: props.autoVideos },
    fetchCalendarJson: fetchCalendarJson ?? ((start, end) => invoke<string>("fetch_calendar_json", { start, end })),
    onCreated: async () => {
      await refresh({ wanted: null, force: true, keepShoot: false });
      // the Unsorted pane goes to the Media Source root, where the new media folders are
      const pane = unsortedApi.current;
      const root = props.rawMediaFolder;
      if (!pane || !root) return;
      pane.dropCached(root);
      if (trimEnd(pane.folder()) === trimEnd(root)) pane.rescan(true);
      else pane.open(root, true);
    },
  });
  busyRef.current.creating = createFolders.creating;

  const {
    notes, setNotes, hasDraft, notesLoading, saving, saved, copied, notesOpen, setNotesOpen, expected, countsReady, typeNotes, saveNotes, copyNotes,
  } = useShootNotes({ date, shoot, signedIn, fetchDay, later });

  const target = output && date && shoot ? joinLocal(joinLocal(output, date), shoot) : "";

  const { committing, finished, dialog, answer, runSort, commitInProgress, counts } = useSortCommit({
    target, notes, expected, sort, setSort, unsortedApi, hideNames, unhideNames, commitTimers,
  });
  busyRef.current.committing = committing;

  const { viewing, setViewing, viewItem, viewingRef, lastUnsortedId, shown, shownView, onShownList, onDeleted, onRenamed } = useSorterViewer({ sort, sortRef, later });

  const actions = useSortedActions({
    theme, sort, setSort, numbering: props.numberVideosInOrder, hideNames, unhideNames,
    rescanUnsorted: () => unsortedApi.current?.rescan(true),
    refreshTargetLists: liveRefresh,
    onDeleted,
    onRenamed,
  });
  const videoPort = useVideoPort();
  // A room chosen for one item: the reel group asks which reel first.
  const fileItem = (room: string, item: AssetItem) =>
    actions.chooseRoom(room, (r) => actions.moveItem(item.id, r), { count: 1, subject: item.name, current: isReelLane(item.room_label) ? item.room_label : null });
  // A change made on disk from the shoot-folder view: the viewer leaves the changed item, the view re-reads.
  const shootView: ShootViewTarget = {
    changed: (item) => {
      if (viewingRef.current?.item.id === item.id) setViewing(null);
      sortedApi.current?.refreshFiles();
    },
  };
  // read again only when the selection or the listings change, not at every render of the tab
  const selectionTargets = useMemo(() => targetsForSelection(sort.selection, lookupSelection(sort.listing, sort.sorted)), [sort.selection, sort.listing, sort.sorted]);
  const chooseForSelection = (room: string) =>
    actions.chooseRoom(room, actions.moveSelection, { count: sort.selection.length, subject: actions.selectionSubject(sort.selection.length), current: null });

  // Sort waits for the sign-in answer and the shoot's counts and notes: pressed before them, the
  // count question would be skipped and the notes question asked of notes not yet read.
  const canSort = sortAllowed({ committing, sortedCount: sort.sorted.length, shoot, busy: actions.busy, ready: signInKnown && countsReady });
  const sortLabel = sortButtonLabel(committing, finished);
  // A finished import: its shoot becomes the target, and the Unsorted pane shows what came in.
  const onImported = (into: ImportedInto) => {
    const { day, event } = into;
    if (day && event) {
      void refresh({ wanted: isoToDateFolder(day), force: false, keepShoot: true, pick: (names) => names.find((n) => shootFolderMatchesEvent(n, event)) });
      setNotesOpen(false);
    }
    const pane = unsortedApi.current;
    const root = props.rawMediaFolder;
    if (!pane || !root || !isInside(root, into.destination)) return;
    pane.dropCached(into.destination);
    if (trimEnd(pane.folder()) === trimEnd(into.destination)) pane.rescan(true);
    else pane.open(into.destination, true);
  };
  const chooseShoot = (name: string) => {
    chooseTarget(name);
    setNotesOpen(false);
    setNotes("");
  };

  return (
    <section className="screen-panel" data-screen="Files" data-hidden-count={hidden.size} style={tabPanel(theme)}>
      <SorterToolbar
        theme={theme} signedIn={signedIn} shoots={shoots} shoot={shoot} expected={expected} onChooseShoot={chooseShoot}
        onAdvanced={() => {
          setAdvancedOpen(true);
          void checkToken();
        }}
        canSort={canSort} committing={committing} finished={finished} sortLabel={sortLabel} onSort={() => void runSort()}
        creating={createFolders.creating} created={createFolders.created} onCreate={() => void createFolders.create()}
      />
      <div style={tabPanes}>
        <div data-slot="unsorted" style={unsortedBox(theme)}>
          <UnsortedPane
            theme={theme} mediaSource={props.rawMediaFolder} sort={sort} setSort={setSort} hiddenNames={hiddenSet} onClearHidden={clearHidden}
            commitInProgress={commitInProgress} busy={committing || actions.busy} signedIn={signedIn} fetchDay={fetchDay} videoPort={videoPort} api={unsortedApi}
            onImport={() => setImportOpen(true)} onOpen={(item) => setViewing({ item, fromFiles: false })}
            onChooseRoom={fileItem} onRename={(i) => actions.renameItem(i)} onDelete={(i) => actions.deleteItem(i)}
          />
        </div>
        <div data-slot="sorted" style={sortedBox(theme)}>
          {notesOpen && shoot && (
            <ProcessingNotes
              theme={theme} notes={notes} loading={notesLoading} hasDraft={hasDraft} saving={saving} saved={saved} copied={copied}
              onType={typeNotes} onSave={() => void saveNotes()} onCopy={() => void copyNotes()}
            />
          )}
          <SortedPane
            theme={theme} sort={sort} setSort={setSort} numbering={props.numberVideosInOrder} outputFolder={output} targetShoot={target} shootSelected={!!shoot}
            busy={committing || actions.busy} onNotes={() => setNotesOpen((o) => !o)} onReset={actions.resetAll} api={sortedApi}
            onOpen={(item, fromFiles) => setViewing({ item, fromFiles })} onChooseRoom={fileItem} onCopyToReel={actions.copyToReel}
            onRename={(i, fromFiles) => actions.renameItem(i, fromFiles ? shootView : undefined)}
            onDelete={(i, fromFiles) => actions.deleteItem(i, fromFiles ? shootView : undefined)}
            unsortFolder={() => unsortedApi.current?.folder() ?? props.rawMediaFolder} onUnsorted={() => unsortedApi.current?.rescan(true)}
            viewerItemId={viewing?.item.id ?? null} onCloseViewer={() => setViewing(null)} onShownList={onShownList}
          />
        </div>
      </div>
      <SelectionBar
        theme={theme} count={sort.selection.length} targets={selectionTargets}
        onChoose={chooseForSelection} onCancel={() => setSort((s) => ({ ...s, selection: [] }))}
      />
      {advancedOpen && (
        <AdvancedPanel
          theme={theme} signedIn={signedIn} onClose={() => setAdvancedOpen(false)}
          startDate={createDates.startDate} endDate={createDates.endDate} setStartDate={createDates.setStartDate} setEndDate={createDates.setEndDate}
          createButton={<CreateFoldersButton place="advanced" tokenExists={signedIn} creating={createFolders.creating} created={createFolders.created} onCreate={() => void createFolders.create()} theme={theme} />}
          dates={dates} date={date} onChooseDate={(d) => void refresh({ wanted: d, force: false, keepShoot: false })}
          shoots={shoots} shoot={shoot} onChooseShoot={chooseShoot}
        />
      )}
      {dialog && <SortQuestions theme={theme} question={dialog} mainCount={counts.main} aerialCount={counts.aerials} expected={expected} onAnswer={answer} />}
      {viewing && viewItem && (
        <Viewer
          theme={theme} item={viewItem} list={navigableList(viewItem, sort.listing, shown)} videoPort={videoPort}
          defaultExposure={props.defaultExposure} busy={committing || actions.busy} dialogOpen={actions.dialogOpen} shootSelected={!!shoot}
          unsorted={unsortedMedia(sort.listing)} shown={shown} lastUnsortedId={lastUnsortedId}
          onShow={(item) => setViewing({ item, fromFiles: item.room_label !== UNSORTED && shownView === "files" && shown.some((i) => i.id === item.id) })}
          onClose={() => { setViewing(null); setNotesOpen(false); }}
          onToggleNotes={() => setNotesOpen((o) => !o)}
          onTrimmed={() => unsortedApi.current?.rescan(true)}
          onWritten={(folder) => {
            // the folder the annotation went into: the Unsorted pane's, or the shoot folder the view shows
            const pane = unsortedApi.current;
            pane?.dropCached(folder);
            if (pane && trimEnd(pane.folder()) === trimEnd(folder)) pane.rescan(true);
            if (viewing.fromFiles) sortedApi.current?.refreshFiles();
          }}
          onRename={(i) => actions.renameItem(i, viewing.fromFiles ? shootView : undefined)}
          onDelete={(i) => actions.deleteItem(i, viewing.fromFiles ? shootView : undefined)}
          onFile={(room, item) => {
            if (viewing.fromFiles) return void sortedApi.current?.moveCommitted([item], room);
            if (room === REEL_GROUP) return fileItem(room, item);
            const list = navigableList(item, sort.listing, shown);
            actions.moveItem(item.id, room);
            const at = list.findIndex((i) => i.id === item.id);
            setViewing(list.length <= 1 ? null : { item: list[(at + 1) % list.length], fromFiles: false });
          }}
        />
      )}
      {actions.dialogs}
      <ImportDialog theme={theme} open={importOpen} onClose={() => setImportOpen(false)} mediaSource={props.rawMediaFolder} fetchDayEvents={fetchDay} onImported={onImported} />
      {props.showCleanupNotice && (
        <CleanupNotice
          theme={theme} outputAge={props.outputCleanupAge} mediaAge={props.mediaCleanupAge} trashAge={props.trashCleanupAge}
          onReview={props.onOpenCleanupSettings} onSnooze={props.onSnoozeCleanupNotice} onDismiss={props.onDismissCleanupNotice}
        />
      )}
    </section>
  );
}
