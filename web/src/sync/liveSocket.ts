// The live connection to the notification service. Not built yet: opening it only says so; the
// handle keeps the shape the frame relies on.

export interface LiveSocketOptions {
  email: string;
  machineId: string;
  os: string;
  onCalendarRefresh(): void;
  onUploadStatusChanged(eventId: string, answers: { floorPlan: unknown; matterport: unknown }): void;
}

export interface LiveSocket {
  // Closes the socket when it is open and has been silent too long (it then reconnects).
  checkSilence(): void;
  // Clears the timers and closes without reconnecting.
  close(): void;
}

export function openLiveSocket(_o: LiveSocketOptions): LiveSocket {
  console.warn("Live updates are off: the live socket is not part of this build yet.");
  return { checkSilence() {}, close() {} };
}
