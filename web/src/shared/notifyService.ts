// Requests to the team notification service. This build has no address for that service, so every
// request is refused with one text; callers that ignore failures go on as before.

export const NOTIFY_UNAVAILABLE = "The notification service is not available in this build";

export type ReminderSettings = Record<string, unknown>;

function unavailable(): Promise<never> {
  return Promise.reject(new Error(NOTIFY_UNAVAILABLE));
}

// POST /update-settings {calendarId, machineId, ...the eleven reminder values}
export function sendReminderSettings(_calendarId: string, _machineId: string, _reminders: ReminderSettings): Promise<unknown> {
  return unavailable();
}

// POST /register-device {calendarId, machineId, deviceToken}
export function registerDevice(_calendarId: string, _machineId: string, _deviceToken: string): Promise<unknown> {
  return unavailable();
}

// POST /logout {calendarId, machineId}
export function notifyLogout(_calendarId: string, _machineId: string): Promise<unknown> {
  return unavailable();
}

// GET /upload-status for the given event ids.
export function queryUploadStatuses(_calendarId: string, _eventIds: string[]): Promise<Record<string, unknown>> {
  return unavailable();
}

// POST the answers of one event.
export function postUploadStatus(_calendarId: string, _eventId: string, _answers: unknown): Promise<unknown> {
  return unavailable();
}
