// The connection to the delivery server: whether the tab is connected, the form (the password is
// kept in the credential store only), the panel's open state, and Connect & Save / Disconnect.
import { useRef, useState, type MutableRefObject } from "react";
import { errorText, invoke } from "../shared/bridge";
import { writeLocal } from "../shared/localStore";
import { useLinkDown } from "./FailureNotice";
import type { ConnectionForm } from "./transfers";
import type { RemoteListing } from "./useRemoteListing";
import { CONNECTION_KEY, saveServerPassword, savedConnection, startFolderFor, uploadSession } from "./uploadSession";

function readForm(): ConnectionForm {
  const c = savedConnection();
  return { host: c.host, port: c.port, username: c.username, password: "", tlsMode: c.tlsMode };
}

export type Connection = ReturnType<typeof useConnection>;

export function useConnection() {
  const [connected, setConnected] = useState(false);
  // the running batch lost the server: the header says so until bytes flow again
  const linkDown = useLinkDown();
  const [panelOpen, setPanelOpen] = useState(true);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [form, setForm] = useState<ConnectionForm>(readForm);
  // what callbacks started before the last render read
  const connectedRef = useRef(false);
  connectedRef.current = connected;
  const formRef = useRef(form);
  formRef.current = form;

  const markConnected = () => {
    setConnected(true);
    connectedRef.current = true;
  };
  const markNotConnected = () => {
    setConnected(false);
    connectedRef.current = false;
  };
  const fillForm = (f: ConnectionForm) => {
    setForm(f);
    formRef.current = f;
  };

  return { connected, linkDown, panelOpen, setPanelOpen, advancedOpen, setAdvancedOpen, form, setForm, fillForm, connectedRef, formRef, markConnected, markNotConnected };
}

export interface ConnectWork {
  remote: RemoteListing;
  mounted: MutableRefObject<boolean>;
  setBusy(busy: boolean): void;
  setLogsOpen(open: boolean): void;
  markDisconnected(): void;
}

// Disconnects when connected; otherwise saves the form (the password to the credential store),
// connects and lists the remembered server folder.
export async function connectOrDisconnect(c: Connection, w: ConnectWork): Promise<void> {
  if (c.connected) {
    try {
      await invoke("disconnect_ftp");
    } catch {
      // the connection is dropped all the same
    }
    w.markDisconnected();
    uploadSession.cachedRemoteFiles = [];
    uploadSession.cachedRemotePath = "/";
    return;
  }
  w.setBusy(true);
  const f = c.formRef.current;
  writeLocal(CONNECTION_KEY, JSON.stringify({ host: f.host, port: Number(f.port), tlsMode: f.tlsMode, username: f.username }));
  try {
    await saveServerPassword(f.host, f.username, f.password);
  } catch (e) {
    uploadSession.log(`Could not save the password: ${errorText(e)}`, "error");
  }
  try {
    await invoke("connect_ftp", { host: f.host, port: Number(f.port), username: f.username, password: f.password, tlsMode: f.tlsMode });
    c.markConnected();
    c.setPanelOpen(false);
    w.setLogsOpen(false);
    try {
      await w.remote.openRemembered(startFolderFor(f));
    } catch (e) {
      uploadSession.log(`Remote Error: ${errorText(e)}`, "error");
    }
  } catch (e) {
    uploadSession.log(errorText(e), "error");
  } finally {
    if (w.mounted.current) w.setBusy(false);
  }
}
