// The saved sign-in, read by the token upgrade at start and by the watch pairing.
import { invoke } from "./bridge";

// The saved sign-in: the first entry of the core's token file (or the file's one object).
export async function readSavedTokenEntry(): Promise<Record<string, unknown> | null> {
  const parsed = JSON.parse(String(await invoke<string>("read_token_file"))) as unknown;
  const entry = Array.isArray(parsed) ? parsed[0] : parsed;
  return entry !== null && typeof entry === "object" ? (entry as Record<string, unknown>) : null;
}
