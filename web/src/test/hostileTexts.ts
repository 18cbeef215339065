// Texts and answers shaped to find the readers whose work grows faster than their input: each
// shape made at any length, so a test can read it at two sizes and compare.
const MARKS = "\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309";

// `unit` repeated to `length` code units (cut, so every shape can be asked at any length).
export const repeated = (unit: string, length: number, head = "") => head + unit.repeat(Math.ceil(length / unit.length)).slice(0, length);

/** The hostile shapes of a description (or any text from outside), by name. */
export const HOSTILE_TEXTS: Record<string, (length: number) => string> = {
  '"<a" tags never closed': (n) => repeated("<a", n),
  '"<a" after one closed tag': (n) => repeated("<a", n, "<b>x</b>"),
  "nested blocks": (n) => repeated("<div>", n) + "x",
  "a letter and nine marks": (n) => repeated("e" + MARKS, n),
  "one CJK letter": (n) => repeated("\u5b57", n),
  "a comment holding a script": (n) => repeated("word ", n, "<!-- <script> -->"),
  "comments never closed": (n) => repeated("<!--", n, "<b>x</b>"),
  "scripts never closed": (n) => repeated("<script>", n, "<b>x</b>"),
  '"<br" and blanks': (n) => "<b>x</b><br" + " ".repeat(n),
  "lone surrogates": (n) => repeated("\ud800x\udfff", n),
  "photographer labels without an end": (n) => repeated("PHOTOG ONLY ", n),
  "a completion time of digits": (n) => "PHOTOG ONLY Completion time: " + repeated("1", n) + " _____",
  "blanks and their marks": (n) => repeated(" \u0301\u200d", n),
};

/** A conversations answer of `count` conversations, as the service lists them. */
export function conversationsAnswer(count: number): unknown[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `c${i}`, otherParticipants: [{ email: `p${i}@example.com`, firstName: `P${i}`, lastName: "Hart" }], lastMessageId: i + 1, lastReadMessageId: i + 1,
  }));
}

/** A messages answer of `count` messages, oldest first. */
export function messagesAnswer(count: number): unknown[] {
  return Array.from({ length: count }, (_, i) => ({ id: i + 1, senderEmail: "robin@example.com", body: `message ${i}`, createdAt: 1781000000000 + i, reactions: [] }));
}
