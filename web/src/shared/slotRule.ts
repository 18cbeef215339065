// What makes an event an availability slot, which the slot changes may act on, and what makes it
// a booking, which they never touch. The core applies the same rules to the same cases.

// Unicode's White_Space characters.
const WHITE = "\t\n\u000b\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000";
const EDGE_WHITE = new RegExp(`^[${WHITE}]+|[${WHITE}]+$`, "g");
const ONLY_WHITE = new RegExp(`^[${WHITE}]*$`);

/** The title as the slot rule compares it: NFKC, case folded, white space trimmed at both ends. */
export function foldedTitle(title: string | null | undefined): string {
  // Folding can undo the normal form, so it is applied once more after it.
  return (title ?? "").normalize("NFKC").toLowerCase().normalize("NFKC").replace(EDGE_WHITE, "");
}

// A letter, mark or digit carries a word on; anything else ends it.
const SLOT_WORD = /^(open|unavailable)(?![\p{L}\p{M}\p{N}])/u;
const HOUSE_AFTER_OPEN = /^open[^\p{L}\p{M}\p{N}]+houses?(?![\p{L}\p{M}\p{N}])/u;

/**
 * A slot's title: "open" or "unavailable" alone or followed by a qualifier ("Open 9-12",
 * "UNAVAILABLE - vacation", "Open (AM)"). "Open House ...", "Openshaw", "Reopened" and
 * "Grand Opening" are shoots.
 */
export function isSlotTitle(title: string | null | undefined): boolean {
  const t = foldedTitle(title);
  return SLOT_WORD.test(t) && !HOUSE_AFTER_OPEN.test(t);
}

/** Something other than white space is left once the HTML tags are taken out. */
export function descriptionHasText(description: string | null | undefined): boolean {
  const bare = (description ?? "")
    .replace(/<[^>]*>/g, "")
    .replace(/&nbsp;|&#160;|&#x[aA]0;/g, " ");
  return !ONLY_WHITE.test(bare);
}

export interface BookingFields {
  summary?: string | null;
  location?: string | null;
  description?: string | null;
  // The attendees other than the photographer.
  guests?: number | null;
}

/** A booking: a location, a description with text, or guests, whatever the title. */
export function hasBooking(e: BookingFields): boolean {
  return foldedTitle(e.location) !== "" || descriptionHasText(e.description) || (e.guests ?? 0) > 0;
}

/** The one test of every slot step: an event without booking data whose title is a slot's. */
export function isSlotEvent(e: BookingFields): boolean {
  return !hasBooking(e) && isSlotTitle(e.summary);
}

export type SlotKind = "UNAVAILABLE" | "OPEN" | "WORK";

/** How Manage Availability labels an event. */
export function slotKindOf(e: BookingFields): SlotKind {
  if (!isSlotEvent(e)) return "WORK";
  return foldedTitle(e.summary).startsWith("unavailable") ? "UNAVAILABLE" : "OPEN";
}
