// The windows over the schedule for the chosen shoot: its event window, the notes editor (both
// kept across a restart) with its save, and the phone's "Open with" choice for the address.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../shared/bridge";
import { parsePhotogNotes, type PhotogNotes, type UploadAnswers } from "../shared/eventDescription";
import { readLocal } from "../shared/localStore";
import { fetchMediaUploadReports, getMediaUploadReport, setMediaUploadOverride } from "../shared/uploadTracker";
import { answersOf, type TabEvent } from "./calendarEvents";
import { googleMapsUrl, openUrl } from "./links";
import { saveNotes, type MediaAnswer } from "./notesForm";
import {
  EDIT_FORM_KEY, EDIT_MEDIA_OVERRIDE_KEY, EDIT_UPLOAD_STATUS_KEY, IS_EDITING_KEY, MAP_PROMPT_KEY, readEditAnswers, readEditForm, readEditing,
  readMediaAnswer, useStoredState,
} from "./tabStorage";
import type { UploadAnswers as StoredAnswers, UploadStatusMap } from "./uploadStatuses";
import { useEventWindow } from "./useEventWindow";

export interface ShootWindowInputs {
  offline: boolean;
  isMobile: boolean;
  uploadStatuses: UploadStatusMap | undefined;
  setSelectedEvent?(event: Record<string, unknown> | null): void;
  saveUploadStatus?(eventId: string, answers: StoredAnswers): Promise<void>;
  fetchCalendar?(silent?: boolean): Promise<void>;
}

export function useShootWindows(p: ShootWindowInputs) {
  const { offline, uploadStatuses } = p;
  const setRootSelected = p.setSelectedEvent;
  const win = useEventWindow<TabEvent>((ev) => setRootSelected?.(ev));
  const selected = win.selected;
  const [editing, setEditing] = useStoredState<boolean>(IS_EDITING_KEY, readEditing, (v) => (v ? "true" : "false"));
  const [form, setForm] = useStoredState<PhotogNotes>(EDIT_FORM_KEY, readEditForm);
  const [editAnswers, setEditAnswers] = useStoredState<UploadAnswers>(EDIT_UPLOAD_STATUS_KEY, readEditAnswers);
  const [media, setMedia] = useStoredState<MediaAnswer>(EDIT_MEDIA_OVERRIDE_KEY, readMediaAnswer);
  const [mapPrompt, setMapPrompt] = useStoredState<string | null>(MAP_PROMPT_KEY, () => readLocal(MAP_PROMPT_KEY), (v) => v);
  const [saving, setSaving] = useState(false);
  const [showFull, setShowFull] = useState(false);
  const [matrixOpen, setMatrixOpen] = useState(false);

  useEffect(() => {
    if (!selected) setShowFull(false);
  }, [selected]);
  useEffect(() => {
    if (!selected) return;
    fetchMediaUploadReports([selected.id]).catch((e) => console.warn("Failed to refresh the upload report:", e));
  }, [selected?.id]);

  // a card or a search result shows the window, even when an editor flag was left behind
  const openWindow = useCallback((ev: TabEvent) => {
    setEditing(false);
    win.open(ev);
  }, [win.open, setEditing]);
  const openEditor = useCallback((ev: TabEvent) => {
    if (offline) return;
    setForm(parsePhotogNotes(ev.description).data);
    setEditAnswers(answersOf(uploadStatuses, ev.id));
    setMedia("untouched");
    setEditing(true);
    win.open(ev);
  }, [offline, uploadStatuses, setForm, setEditAnswers, setMedia, setEditing, win.open]);

  // the cards hold stable callbacks that reach the latest of these
  const openWindowRef = useRef(openWindow);
  openWindowRef.current = openWindow;
  const openEditorRef = useRef(openEditor);
  openEditorRef.current = openEditor;

  const save = async () => {
    if (!selected || saving) return;
    setSaving(true);
    try {
      const newDescription = await saveNotes(
        {
          updateDescription: (eventId, d) => invoke("update_event_description", { eventId, newDescription: d }),
          saveUploadStatus: (id, a) => (p.saveUploadStatus ? p.saveUploadStatus(id, a) : Promise.reject(new Error("Not signed in"))),
          setMediaUploadOverride,
          alert: (t) => window.alert(t),
        },
        { event: selected, form, editorAnswers: editAnswers, storedAnswers: answersOf(uploadStatuses, selected.id), media, report: getMediaUploadReport(selected.id) },
      );
      if (newDescription === null) return;
      setMedia("untouched");
      void p.fetchCalendar?.(true);
      setEditing(false);
      win.open({ ...selected, description: newDescription });
    } finally {
      setSaving(false);
    }
  };

  const onMaps = () => {
    if (!selected?.location) return;
    if (!p.isMobile) {
      openUrl(googleMapsUrl(selected.location)).catch((e) => console.error("Failed to open maps url", e));
      return;
    }
    setMapPrompt(selected.location);
  };
  const chooseMap = (url: string | null) => {
    setMapPrompt(null);
    if (url) openUrl(url).catch((e) => console.error("Failed to open maps url", e));
  };

  return {
    win, selected, editing, setEditing, form, setForm, editAnswers, setEditAnswers, media, setMedia, saving, save,
    showFull, setShowFull, matrixOpen, setMatrixOpen, mapPrompt, onMaps, chooseMap, openWindow, openEditor, openWindowRef, openEditorRef,
  };
}
