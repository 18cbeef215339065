// Launch at login through the platform (desktop only); the entry starts the app with --minimized.
import { invoke } from "../shared/bridge";

export function isEnabled(): Promise<boolean> {
  return invoke<boolean>("plugin:autostart|is_enabled");
}

export function enable(): Promise<void> {
  return invoke<void>("plugin:autostart|enable");
}

export function disable(): Promise<void> {
  return invoke<void>("plugin:autostart|disable");
}
