// Tags taken out of a text from outside in one pass. An expression such as /<[^>]*>/g reads from
// every "<" to the next ">", so a text of tags never closed ("<a<a<a…") costs the square of its
// length; here a ">" is looked for once from each tag's start, and once none is left, nothing after
// it is a tag.

// A tag begins at `at`: any "<" when `letterAfter` is false, else "<" or "</" and an ASCII letter.
function tagAt(text: string, at: number, letterAfter: boolean): boolean {
  if (!letterAfter) return true;
  let i = at + 1;
  if (text.charCodeAt(i) === 47 /* / */) i++;
  const c = text.charCodeAt(i) | 0x20;
  return c >= 97 && c <= 122;
}

/** The text with every tag (from its "<" to the first ">" after it) replaced by `by`. */
export function replaceTags(text: string, by = "", letterAfter = false): string {
  let out = "";
  let kept = 0;
  for (let at = text.indexOf("<"); at >= 0; at = text.indexOf("<", at + 1)) {
    if (!tagAt(text, at, letterAfter)) continue;
    const gt = text.indexOf(">", at + 1);
    // no ">" is left: no tag either
    if (gt < 0) break;
    out += text.slice(kept, at) + by;
    kept = gt + 1;
    at = gt;
  }
  return kept === 0 ? text : out + text.slice(kept);
}
