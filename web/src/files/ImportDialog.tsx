// Copying a card into the Media Source: pick a drive, browse it, select, choose the shoot, copy.
import { useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { errorText, invoke, listen, type UnlistenFn } from "../shared/bridge";
import type { CalendarEvent } from "../shared/calendarEvent";
import { readLocal, writeLocal } from "../shared/localStore";
import { addDaysIso, isoToDateFolder, todayIso } from "../shared/shootNaming";
import type { AppTheme } from "../shared/theme";
import { CopyIcon } from "./SortDialogs";
import { formatBytes, formatEntryTime, formatRemaining } from "./importFormats";
import {
  CAL_SORT_KEY, calendarCardWhen, calendarErrorHint, calendarPanelEvents, calendarSortAscending, clickRow, destinationRows, driveOf, followDrives, isRootPath, mediaKindsOf, offeredTargets, parentPath, usableDrives,
  type DestinationRow, type DirEntry, type MediaKindsFound, type MediaTarget, type ProgressPayload,
} from "./importRules";
import { alertUser, joinLocal, joinPath, pathExists, pickFolder, readFolder } from "./platform";
import { dayList, type FetchDayEvents } from "./shootNotes";

const PATH_KEY = "sorter_import_path";
const MODE_KEY = "sorter_import_mode";
const ADVANCED_DEST_KEY = "sorter_import_advanced_dest";
const POLL_MS = 3000;
const EJECTED_MS = 10_000;

export interface ImportDialogProps {
  theme: AppTheme;
  open: boolean;
  onClose(): void;
  mediaSource: string;
  fetchDayEvents: FetchDayEvents;
  // Called after a finished copy so the Unsorted pane can rescan.
  onImported?(): void;
}

type Mode = "basic" | "advanced";

interface Picker {
  day: string;
  loading: boolean;
  error: string;
  rows: DestinationRow[];
  // the day's events could not be listed, so no row can say whether it is on the calendar
  calendarFailed?: boolean;
}

interface Chooser {
  day: string;
  path: string;
  name: string;
  kinds: MediaKindsFound | null;
}

export default function ImportDialog(p: ImportDialogProps) {
  const { theme } = p;
  const [drives, setDrives] = useState<string[]>([]);
  // false until the first drive list since the dialog opened has arrived
  const [drivesKnown, setDrivesKnown] = useState(false);
  const [shown, setShown] = useState("");
  const [listing, setListing] = useState<DirEntry[]>([]);
  const [selection, setSelection] = useState<string[]>([]);
  const [anchor, setAnchor] = useState<number | null>(null);
  const [importing, setImporting] = useState(false);
  const [done, setDone] = useState(false);
  const [progress, setProgress] = useState<ProgressPayload | null>(null);
  const [mode, setMode] = useState<Mode>(() => (readLocal(MODE_KEY) === "advanced" ? "advanced" : "basic"));
  const [refreshing, setRefreshing] = useState(false);
  const [ejecting, setEjecting] = useState(false);
  const [picker, setPicker] = useState<Picker | null>(null);
  const [chooser, setChooser] = useState<Chooser | null>(null);
  const [calOpen, setCalOpen] = useState(false);
  const [calEvents, setCalEvents] = useState<CalendarEvent[] | null>(null);
  const [calLoading, setCalLoading] = useState(false);
  const [calError, setCalError] = useState("");
  const [calAsc, setCalAsc] = useState(() => calendarSortAscending(readLocal(CAL_SORT_KEY)));
  const [copiedKey, setCopiedKey] = useState<string | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const ejected = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const prevDrives = useRef<string[] | null>(null);
  const drivesRef = useRef<string[]>([]);
  const shownRef = useRef("");
  shownRef.current = shown;
  drivesRef.current = drives;

  const markEjected = useCallback((drive: string) => {
    const old = ejected.current.get(drive);
    if (old) clearTimeout(old);
    ejected.current.set(drive, setTimeout(() => ejected.current.delete(drive), EJECTED_MS));
  }, []);
  useEffect(() => () => ejected.current.forEach((t) => clearTimeout(t)), []);

  const clearBrowser = useCallback(() => {
    setShown("");
    setListing([]);
  }, []);

  const openSeq = useRef(0);
  const openFolder = useCallback(
    async (path: string) => {
      const seq = ++openSeq.current;
      setShown(path);
      writeLocal(PATH_KEY, path);
      setSelection([]);
      setDone(false);
      setAnchor(null);
      try {
        const entries = await invoke<DirEntry[]>("list_directory", { path });
        if (seq === openSeq.current) setListing(entries);
      } catch (e) {
        console.error("Failed to read directory:", e);
        if (seq !== openSeq.current) return;
        clearBrowser();
        writeLocal(PATH_KEY, "");
        const drive = driveOf(path, drivesRef.current);
        if (drive) {
          markEjected(drive);
          setDrives((d) => d.filter((x) => x !== drive));
        }
      }
    },
    [clearBrowser, markEjected],
  );

  const refreshDrives = useCallback(async () => {
    try {
      const listed = await invoke<string[]>("get_connected_drives");
      const next = usableDrives(listed, new Set(ejected.current.keys()));
      setDrives((cur) => (cur.length === next.length && cur.every((d, i) => d === next[i]) ? cur : next));
      setDrivesKnown(true);
    } catch (e) {
      console.error("Failed to fetch drives:", e);
    }
  }, []);

  // Opening the dialog starts over with the first drive list.
  useEffect(() => {
    if (!p.open) return;
    setSelection([]);
    setDone(false);
    setAnchor(null);
    setDrivesKnown(false);
    prevDrives.current = null;
  }, [p.open]);

  useEffect(() => {
    if (!p.open || importing) return;
    void refreshDrives();
    const id = setInterval(() => void refreshDrives(), POLL_MS);
    return () => clearInterval(id);
  }, [p.open, importing, refreshDrives]);

  // Follow cards as they come and go.
  useEffect(() => {
    if (!p.open || !drivesKnown) return;
    const prev = prevDrives.current;
    prevDrives.current = drives;
    // An empty first list waits: a card inserted next counts as a new drive.
    if (prev === null && drives.length === 0) return;
    const step = followDrives(prev, drives, shownRef.current, readLocal(PATH_KEY) ?? "");
    if (!step) return;
    if ("clear" in step) {
      clearBrowser();
      return;
    }
    const id = setTimeout(() => void openFolder(step.open), step.afterMs);
    return () => clearTimeout(id);
  }, [drives, drivesKnown, p.open, openFolder, clearBrowser]);

  const currentDrive = shown ? driveOf(shown, drives) : undefined;
  const atRoot = shown === "" || isRootPath(shown, drives);

  const back = () => {
    if (done) {
      setDone(false);
      return;
    }
    if (atRoot || importing) return;
    void openFolder(parentPath(shown));
  };

  const eject = async () => {
    if (!currentDrive) return;
    const drive = currentDrive;
    setEjecting(true);
    markEjected(drive);
    try {
      await invoke("eject_drive", { drivePath: drive });
      setDrives((d) => d.filter((x) => x !== drive));
      clearBrowser();
      setSelection([]);
    } catch (e) {
      console.error("Failed to eject:", e);
      await alertUser("Failed to eject drive. It might be in use by another program.\n\nError: " + errorText(e));
    } finally {
      setEjecting(false);
    }
  };

  const startImport = async (destination: string) => {
    if (selection.length === 0) return;
    setPicker(null);
    setChooser(null);
    setImporting(true);
    setDone(false);
    let unlisten: UnlistenFn | undefined;
    try {
      unlisten = await listen<ProgressPayload>("import_progress", (payload) => setProgress(payload));
      await invoke("copy_media", { sources: selection, destination });
      setDone(true);
      p.onImported?.();
    } catch (e) {
      if (errorText(e) === "CANCELLED") console.log("Transfer aborted by user.");
      else await alertUser("Import failed: " + errorText(e));
    } finally {
      unlisten?.();
      setImporting(false);
      setProgress(null);
    }
  };

  const loadPicker = useCallback(
    async (day: string) => {
      setPicker({ day, loading: true, error: "", rows: [] });
      if (!p.mediaSource) {
        setPicker({ day, loading: false, error: "No Media Source is set. Choose one in Settings → Files.", rows: [] });
        return;
      }
      let folders: string[] = [];
      let error = "";
      try {
        const dayDir = await joinPath(p.mediaSource, isoToDateFolder(day));
        if (await pathExists(dayDir)) folders = (await readFolder(dayDir)).filter((e) => e.isDirectory && !e.name.startsWith(".")).map((e) => e.name);
      } catch (e) {
        error = errorText(e);
      }
      let events: CalendarEvent[] = [];
      let calendarFailed = false;
      try {
        events = dayList((await p.fetchDayEvents(day)).filter((e) => e.date === day));
      } catch (e) {
        console.error("Failed to load events for the destination picker:", e);
        calendarFailed = true;
      }
      setPicker((cur) => (cur && cur.day === day ? { day, loading: false, error, rows: destinationRows(folders, events), calendarFailed } : cur));
    },
    [p.mediaSource, p.fetchDayEvents],
  );

  const copySelected = async () => {
    if (selection.length === 0) return;
    if (mode === "basic") {
      void loadPicker(todayIso());
      return;
    }
    try {
      const picked = await pickFolder(readLocal(ADVANCED_DEST_KEY) || p.mediaSource || undefined);
      if (!picked) return;
      writeLocal(ADVANCED_DEST_KEY, picked);
      await startImport(picked);
    } catch (e) {
      console.error("Failed to pick a copy destination:", e);
    }
  };

  const chooseShoot = async (day: string, folder: string) => {
    const path = await joinPath(p.mediaSource, isoToDateFolder(day), folder);
    setPicker(null);
    setChooser({ day, path, name: folder, kinds: null });
    const chosen = listing.filter((e) => selection.includes(e.path));
    const kinds = await mediaKindsOf(chosen, readFolder, joinLocal);
    setChooser((c) => (c && c.path === path ? { ...c, kinds } : c));
  };

  const chooseTarget = async (target: MediaTarget) => {
    if (!chooser) return;
    await startImport(target.folder ? await joinPath(chooser.path, target.folder) : chooser.path);
  };

  const setImportMode = (m: Mode) => {
    setMode(m);
    writeLocal(MODE_KEY, m);
    if (m === "basic") setCalOpen(false);
  };

  const loadCalendar = async () => {
    setCalLoading(true);
    setCalError("");
    try {
      const today = todayIso();
      setCalEvents(dayList((await p.fetchDayEvents(today)).filter((e) => e.date === today)));
    } catch (e) {
      setCalError(errorText(e));
    } finally {
      setCalLoading(false);
    }
  };
  const toggleCalendar = () => {
    const opening = !calOpen;
    setCalOpen(opening);
    if (opening && calEvents === null && !calLoading) void loadCalendar();
  };
  const flipCalendarOrder = () => {
    setCalAsc((a) => {
      writeLocal(CAL_SORT_KEY, String(!a));
      return !a;
    });
  };
  const copyText = async (key: string, text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      setCopiedKey(key);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopiedKey(null), 1500);
    } catch (e) {
      console.error("Failed to copy:", e);
    }
  };

  if (!p.open) return null;

  const rowPaths = listing.map((e) => e.path);
  const allSelected = listing.length > 0 && listing.every((e) => selection.includes(e.path));
  const count = selection.length;
  const items = `${count} item${count === 1 ? "" : "s"}`;

  const button = (primary = false): CSSProperties => ({
    padding: "6px 10px", borderRadius: theme.radiusSm, border: `1px solid ${primary ? theme.accent : theme.inputBorder}`,
    background: primary ? theme.accent : theme.inputBg, color: primary ? "#fff" : theme.text, cursor: "pointer", fontSize: 13,
  });

  let body: ReactNode;
  if (done) {
    body = (
      <div style={{ padding: 32, textAlign: "center" }}>
        <h3 style={{ margin: "0 0 8px" }}>Transfer Complete!</h3>
        <p style={{ margin: "0 0 16px", opacity: 0.8 }}>Your media has been successfully copied and loaded into the workspace.</p>
        <button style={button(true)} onClick={p.onClose}>Close</button>
      </div>
    );
  } else if (importing && progress) {
    const pct = progress.total_bytes > 0 ? (progress.bytes_copied / progress.total_bytes) * 100 : 0;
    body = (
      <div style={{ padding: 32 }} data-testid="import-progress">
        <h3 style={{ margin: "0 0 8px" }}>Copying Media...</h3>
        <div style={{ fontSize: 13, opacity: 0.8, marginBottom: 10, wordBreak: "break-all" }}>{progress.current_file}</div>
        <div style={{ height: 10, borderRadius: 5, background: theme.inputBg, border: `1px solid ${theme.borderColor}`, overflow: "hidden" }}>
          <div role="progressbar" aria-valuenow={Math.round(pct)} data-copied={progress.bytes_copied} style={{ width: `${Math.max(0.5, pct)}%`, height: "100%", background: theme.accent, transition: "width 0.2s" }} />
        </div>
        <div style={{ display: "flex", justifyContent: "space-between", fontSize: 13, margin: "8px 0 16px" }}>
          <span className="import-sizes">{formatBytes(progress.bytes_copied)} / {formatBytes(progress.total_bytes)}</span>
          <span className="import-eta">ETA: {formatRemaining(progress.total_bytes, progress.bytes_copied, progress.bytes_per_second)}</span>
        </div>
        <button style={{ ...button(), borderColor: theme.statusDanger, color: theme.statusDanger }} onClick={() => void invoke("cancel_import").catch((e) => console.error(e))}>
          {" "}Stop Transfer
        </button>
      </div>
    );
  } else if (listing.length === 0) {
    body = <div style={{ padding: 32, textAlign: "center", opacity: 0.7 }}>{shown === "" ? "Please select a drive to view files." : "Folder is empty"}</div>;
  } else {
    body = (
      <div style={{ overflowY: "auto", flex: 1 }}>
        <label style={{ display: "flex", gap: 8, padding: "8px 16px", borderBottom: `1px solid ${theme.borderColor}`, fontSize: 13 }}>
          <input type="checkbox" checked={allSelected} disabled={importing} onChange={() => !importing && setSelection(allSelected ? [] : rowPaths)} />
          Select All
        </label>
        {listing.map((e, i) => (
          <div
            key={e.path}
            data-path={e.path}
            style={{ display: "flex", alignItems: "center", gap: 10, padding: "6px 16px", borderBottom: `1px solid ${theme.borderColor}`, fontSize: 13, background: selection.includes(e.path) ? theme.cardHover : "transparent" }}
          >
            <input
              type="checkbox"
              aria-label={e.name}
              checked={selection.includes(e.path)}
              disabled={importing}
              onClick={(ev) => {
                if (importing) return;
                setSelection(clickRow(selection, rowPaths, i, anchor, ev.shiftKey));
                setAnchor(i);
              }}
              onChange={() => {}}
            />
            <span aria-hidden style={{ width: 18 }}>{e.is_dir ? "📁" : "📄"}</span>
            {e.is_dir ? (
              <button style={{ all: "unset", cursor: "pointer", flex: 1, color: theme.text }} onDoubleClick={() => void openFolder(e.path)} onClick={() => void openFolder(e.path)}>
                {e.name}
              </button>
            ) : (
              <span style={{ flex: 1 }}>{e.name}</span>
            )}
            <span style={{ opacity: 0.6, fontVariantNumeric: "tabular-nums" }}>{formatEntryTime(e.modified_at)}</span>
          </div>
        ))}
      </div>
    );
  }

  return (
    <div
      className="import-overlay"
      onClick={(e) => e.target === e.currentTarget && !importing && p.onClose()}
      style={{ position: "fixed", inset: 0, zIndex: 1200, background: theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center" }}
    >
      <div role="dialog" aria-label="Import Media" style={{ width: calOpen ? 1030 : 760, maxWidth: "94vw", height: 560, maxHeight: "90vh", display: "flex", flexDirection: "column", background: theme.cardBg, color: theme.text, borderRadius: theme.radiusLg, boxShadow: theme.shadowCard, overflow: "hidden", border: `1px solid ${theme.borderColor}` }}>
        <div style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 6, padding: "12px 14px", borderBottom: `1px solid ${theme.borderColor}` }}>
          <strong style={{ whiteSpace: "nowrap", fontSize: 15 }}> Import Media</strong>
          <button style={button()} disabled={importing || (atRoot && !done)} onClick={back} aria-label="Back">
            {" "}Back
          </button>
          <select
            aria-label="Drive"
            value={currentDrive ?? ""}
            disabled={importing || ejecting}
            onChange={(e) => e.target.value && void openFolder(e.target.value)}
            style={{ ...button(), minWidth: 120, maxWidth: 170 }}
          >
            <option value="">Select Drive...</option>
            {drives.map((d) => (
              <option key={d} value={d}>{d.split(/[\\/]/).filter(Boolean).pop() ?? d}</option>
            ))}
          </select>
          {currentDrive && (
            <button style={button()} disabled={importing || refreshing || ejecting} onClick={() => void eject()}>Eject Drive</button>
          )}
          <button
            style={button()}
            disabled={refreshing || importing}
            onClick={async () => {
              setRefreshing(true);
              await refreshDrives();
              setRefreshing(false);
            }}
          >
            Refresh Drives
          </button>
          <span style={{ flex: 1 }} />
          <span role="group" aria-label="Import mode" style={{ display: "inline-flex", gap: 2 }}>
          {(["basic", "advanced"] as const).map((m) => (
            <button
              key={m}
              disabled={importing}
              title={m === "basic" ? "Basic — Copy Selected To asks which shoot the media is for" : "Advanced — Copy Selected To lets you pick any folder, plus a calendar panel"}
              onClick={() => setImportMode(m)}
              style={{ ...button(mode === m), padding: "4px 8px", fontSize: 12 }}
            >
              {m}
            </button>
          ))}
          </span>
          {mode === "advanced" && (
            <button style={{ ...button(calOpen), padding: "4px 10px" }} title="Toggle Calendar Panel" aria-label="Toggle Calendar Panel" onClick={toggleCalendar}>
              📅
            </button>
          )}
        </div>
        <div style={{ fontSize: 12, opacity: 0.6, padding: "6px 16px", borderBottom: `1px solid ${theme.borderColor}`, wordBreak: "break-all" }}>{shown || " "}</div>
        <div style={{ flex: 1, display: "flex", minHeight: 0 }}>
          <div style={{ flex: 1, display: "flex", flexDirection: "column", minHeight: 0, minWidth: 0 }}>{body}</div>
          {calOpen && (
            <aside className="import-calendar" style={{ width: 270, flexShrink: 0, display: "flex", flexDirection: "column", borderLeft: `1px solid ${theme.borderColor}`, background: theme.inputBg, minHeight: 0 }}>
              <div style={{ display: "flex", alignItems: "center", gap: 6, padding: "8px 10px", borderBottom: `1px solid ${theme.borderColor}` }}>
                <strong style={{ flex: 1, fontSize: 13 }}>Calendar</strong>
                <button
                  style={{ ...button(), padding: "2px 8px" }}
                  title={calAsc ? "Sorted: Earliest first — click for latest first" : "Sorted: Latest first — click for earliest first"}
                  onClick={flipCalendarOrder}
                >
                  {calAsc ? "↑" : "↓"}
                </button>
                <button style={{ ...button(), padding: "2px 8px" }} title="Refresh Calendar" aria-label="Refresh Calendar" disabled={calLoading} onClick={() => void loadCalendar()}>
                  ⟳
                </button>
              </div>
              <div style={{ flex: 1, overflowY: "auto", padding: 10, display: "flex", flexDirection: "column", gap: 8, fontSize: 12 }}>
                {calLoading ? (
                  <div style={{ opacity: 0.7 }}>Loading events...</div>
                ) : calError ? (
                  <div>
                    <div style={{ color: theme.statusDanger, fontWeight: 600 }}>Could not load calendar</div>
                    <div style={{ opacity: 0.8 }}>{calendarErrorHint(calError)}</div>
                  </div>
                ) : calEvents && calEvents.length === 0 ? (
                  <div style={{ opacity: 0.7 }}>No shoots scheduled for today.</div>
                ) : (
                  calendarPanelEvents(calEvents ?? [], calAsc).map((e) => (
                    <div key={e.id} data-event={e.id} style={{ padding: 8, borderRadius: theme.radiusSm, background: theme.cardBg, border: `1px solid ${theme.borderColor}`, display: "flex", flexDirection: "column", gap: 4 }}>
                      <div style={{ opacity: 0.7 }}>{calendarCardWhen(e)}</div>
                      <div style={{ display: "flex", gap: 6, alignItems: "flex-start" }}>
                        <strong style={{ flex: 1 }}>{e.summary}</strong>
                        <button style={{ ...button(), padding: "1px 6px", fontSize: 11 }} title="Copy title" aria-label="Copy title" onClick={() => void copyText(e.id + ":title", e.summary)}>
                          {copiedKey === e.id + ":title" ? "✓" : <CopyIcon />}
                        </button>
                      </div>
                      {e.location && (
                        <div style={{ display: "flex", gap: 6, alignItems: "flex-start" }}>
                          <span style={{ flex: 1, opacity: 0.85 }}>{e.location}</span>
                          <button style={{ ...button(), padding: "1px 6px", fontSize: 11 }} title="Copy address" aria-label="Copy address" onClick={() => void copyText(e.id + ":address", e.location ?? "")}>
                            {copiedKey === e.id + ":address" ? "✓" : <CopyIcon />}
                          </button>
                        </div>
                      )}
                      {e.tags.length > 0 && (
                        <div style={{ display: "flex", flexWrap: "wrap", gap: 4 }}>
                          {e.tags.map((t) => <span key={t} style={{ fontSize: 10, border: `1px solid ${theme.borderColor}`, borderRadius: 6, padding: "1px 5px" }}>{t}</span>)}
                        </div>
                      )}
                    </div>
                  ))
                )}
              </div>
            </aside>
          )}
        </div>
        {!done && !importing && (
          <div style={{ display: "flex", alignItems: "center", gap: 8, padding: "10px 16px", borderTop: `1px solid ${theme.borderColor}` }}>
            <span className="import-footer-count" style={{ flex: 1, fontSize: 13 }}>{count} items selected</span>
            <button style={button()} onClick={p.onClose}>Cancel</button>
            <button style={button(true)} disabled={count === 0} onClick={() => void copySelected()}>Copy Selected To...</button>
          </div>
        )}
      </div>
      {picker && (
        <SubDialog theme={theme} onClose={() => setPicker(null)} label="Destination">
          <h3 style={{ margin: "0 0 4px" }}> This media is for which shoot?</h3>
          <div style={{ fontSize: 13, opacity: 0.75, marginBottom: 12 }}>{items} → Media Source / {isoToDateFolder(picker.day)}</div>
          <DayCard theme={theme} day={picker.day} />
          <div style={{ display: "flex", gap: 6, margin: "10px 0" }}>
            <input type="date" aria-label="Jump to date" value={picker.day} onChange={(e) => e.target.value && void loadPicker(e.target.value)} style={{ ...button(), flex: 1 }} />
            <button style={button()} onClick={() => void loadPicker(addDaysIso(picker.day, -1))}>Previous day</button>
            <button style={button()} onClick={() => void loadPicker(todayIso())}>Today</button>
            <button style={button()} onClick={() => void loadPicker(addDaysIso(picker.day, 1))}>Next day</button>
          </div>
          {picker.loading && <div style={{ opacity: 0.7 }}>Reading this day's shoot folders...</div>}
          {picker.error && <div style={{ color: theme.statusDanger }}>{picker.error}</div>}
          {picker.calendarFailed && <div role="alert" style={{ color: theme.statusDanger }}>Couldn't reach Google Calendar — the shoots of this day aren't shown.</div>}
          {!picker.loading && !picker.error && picker.rows.length === 0 && (
            <div style={{ opacity: 0.8 }}>
              <div>No shoot folders for {picker.day === todayIso() ? "today" : "this day"}.</div>
              {picker.day === todayIso() && (
                <div>Use <b>Create</b> on the toolbar to build them from your calendar.</div>
              )}
            </div>
          )}
          <div style={{ display: "flex", flexDirection: "column", gap: 6, maxHeight: 280, overflowY: "auto" }}>
            {picker.rows.map((r) => (
              <button key={r.folder} data-folder={r.folder} style={{ ...button(), textAlign: "left", display: "flex", gap: 10, alignItems: "center" }} onClick={() => void chooseShoot(picker.day, r.folder)}>
                {r.event && <span style={{ background: theme.accent, color: "#fff", borderRadius: 6, padding: "2px 6px", fontSize: 12 }}>{r.event.time}</span>}
                <span style={{ flex: 1 }}>
                  <div style={{ fontWeight: 600 }}>{r.folder}</div>
                  <div style={{ fontSize: 12, opacity: 0.7 }}>{r.event ? r.event.summary : picker.calendarFailed ? "" : "Not on this day's calendar"}</div>
                </span>
                {r.event?.tags.map((t) => <span key={t} style={{ fontSize: 11, opacity: 0.8, border: `1px solid ${theme.borderColor}`, borderRadius: 6, padding: "1px 5px" }}>{t}</span>)}
              </button>
            ))}
          </div>
        </SubDialog>
      )}
      {chooser && (
        <SubDialog theme={theme} onClose={() => setChooser(null)} label="Media type">
          <h3 style={{ margin: "0 0 4px" }}> What type of media is this?</h3>
          <div style={{ fontSize: 13, opacity: 0.75, marginBottom: 12 }}>{items} → {chooser.name}</div>
          {chooser.kinds === null ? (
            <div style={{ opacity: 0.7 }}>Checking what's on the card...</div>
          ) : (
            <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 8 }}>
              {offeredTargets(chooser.kinds).map((t) => (
                <button key={t.label} data-target={t.label} style={{ ...button(), padding: 14, fontWeight: 600 }} onClick={() => void chooseTarget(t)}>{t.label}</button>
              ))}
            </div>
          )}
          <button style={{ ...button(), marginTop: 12 }} onClick={() => { setChooser(null); void loadPicker(chooser.day); }}>
            {" "}Pick a different shoot
          </button>
        </SubDialog>
      )}
    </div>
  );
}

function SubDialog(p: { theme: AppTheme; label: string; onClose(): void; children: ReactNode }) {
  return (
    <div onClick={(e) => e.target === e.currentTarget && p.onClose()} style={{ position: "fixed", inset: 0, zIndex: 1300, background: p.theme.modalOverlay, display: "flex", alignItems: "center", justifyContent: "center" }}>
      <div role="dialog" aria-label={p.label} style={{ width: 520, maxWidth: "92vw", padding: 20, background: p.theme.cardBg, color: p.theme.text, borderRadius: p.theme.radiusLg, border: `1px solid ${p.theme.borderColor}`, boxShadow: p.theme.shadowCard }}>
        {p.children}
      </div>
    </div>
  );
}

function DayCard({ theme, day }: { theme: AppTheme; day: string }) {
  const d = new Date(day + "T12:00:00");
  return (
    <div style={{ display: "flex", gap: 12, alignItems: "center", padding: 10, borderRadius: theme.radiusMd, background: theme.inputBg, border: `1px solid ${theme.borderColor}` }}>
      <div style={{ fontSize: 28, fontWeight: 700, color: theme.accent }}>{d.getDate()}</div>
      <div>
        <div style={{ fontWeight: 600 }}>{d.toLocaleDateString(undefined, { weekday: "long" })}</div>
        <div style={{ fontSize: 13, opacity: 0.75 }}>{d.toLocaleDateString(undefined, { month: "long", day: "numeric" })}</div>
      </div>
      {day === todayIso() && <span style={{ marginLeft: "auto", fontSize: 11, fontWeight: 700, color: theme.accent }}>TODAY</span>}
    </div>
  );
}
