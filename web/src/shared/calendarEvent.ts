// One timed event of the primary calendar as fetch_calendar_json answers it (zone America/Chicago).
export interface CalendarEvent {
  id: string;
  summary: string;
  // "2024-05-07"
  date: string;
  // "9:30am", "12:05pm"
  time: string;
  // Same form as time; "" when the end has no date-time.
  endTime: string;
  location: string;
  tags: string[];
  // The description as the calendar stores it, often HTML; "" when none.
  description: string;
  recurrence: string[] | null;
  recurringEventId: string | null;
  // Unix seconds.
  startTimestamp: number;
  // The attendees other than the photographer, and whether the photographer declined.
  guests?: number;
  declined?: boolean;
}

// The tags the core derives from an event's services text and title; the screens match these texts.
export const SERVICE_TAGS = ["Aerials", "Video", "Floor Plan", "Matterport", "Zillow", "Measurement", "Twilight", "SDRush"] as const;
export type ServiceTag = (typeof SERVICE_TAGS)[number];
