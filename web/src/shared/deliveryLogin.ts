// The Upload tab's saved delivery-server login and its transfer log key: the Upload tab writes
// them, and a problem report reads them (the log goes with the report, the password is kept out).
import { defaultDeliveryHost, invoke } from "./bridge";
import { readLocalObject } from "./localStore";

export const LOGS_KEY = "uploadTab_logs";
export const CONNECTION_KEY = "uploadTab_connection";
export const DEFAULT_PORT = 4001;
export const DEFAULT_TLS_MODE = "explicit";

// The password of a saved connection lives in the credential store, one entry per host and user.
export function readServerPassword(host: string, user: string): Promise<string | null> {
  return invoke<string | null>("plugin:credentials|get_password", { host, user });
}

export function saveServerPassword(host: string, user: string, password: string): Promise<unknown> {
  return invoke("plugin:credentials|set_password", { host, user, password });
}

export interface SavedConnection {
  host: string;
  port: number;
  tlsMode: string;
  username: string;
}

// The connection that Connect & Save stored, with the defaults standing in for what is missing.
export function savedConnection(): SavedConnection {
  const v = readLocalObject(CONNECTION_KEY) ?? {};
  const host = typeof v.host === "string" && v.host ? v.host : defaultDeliveryHost();
  const port = Number(v.port);
  return {
    host,
    port: Number.isInteger(port) && port > 0 ? port : DEFAULT_PORT,
    tlsMode: typeof v.tlsMode === "string" && v.tlsMode ? v.tlsMode : DEFAULT_TLS_MODE,
    username: typeof v.username === "string" ? v.username : "",
  };
}
