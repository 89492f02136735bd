// Text of the PDF report as the writer must receive it: which characters the standard Helvetica
// can show, where a cell's text may break into lines, and in which order right-to-left pieces are
// laid out. Nothing here knows the writer; pdf.ts measures and draws.

/** The characters of the bytes 0x80 to 0x9F in the WinAnsi encoding of the standard fonts ("-" for none). */
const WIN_ANSI_80 = "€-‚ƒ„…†‡ˆ‰Š‹Œ-Ž--‘’“”•–—˜™š›œ-žŸ";
/** The characters beyond Latin-1 that Helvetica shows through the writer's WinAnsi encoding, and their bytes. */
export const WIN_ANSI_BYTE = new Map([...WIN_ANSI_80].flatMap((ch, i) => (ch === "-" ? [] : [[ch, String.fromCharCode(0x80 + i)] as const])));
const WIN_ANSI_EXTRA = new Set([...WIN_ANSI_BYTE.keys()].map((c) => c.codePointAt(0)!));

/** Whether the standard Helvetica of the writer can show the code point. */
export function helveticaShows(cp: number): boolean {
  return (cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff) || WIN_ANSI_EXTRA.has(cp);
}

/** Whether every character of `text` can be set in Helvetica. */
export function helveticaShowsAll(text: string): boolean {
  for (const ch of text) if (!helveticaShows(ch.codePointAt(0)!)) return false;
  return true;
}

/** Letters of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko and their blocks). */
const RTL_LETTER = /[\u0590-\u05ff\u0606-\u0608\u060b\u060d-\u065f\u066d-\u06dc\u06de-\u06ef\u06fa-\u08ff\ufb1d-\ufdff\ufe70-\ufefc\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;
/**
 * What a reader that extracts text keeps in place after a right-to-left word: a letter of a
 * left-to-right script, a digit, and the signs that belong to numbers ("+", "-", "%", "$", "°",
 * "€" and the like, and the separators ",", ".", "/", ":"), Arabic ones included. Any other
 * character standing after a right-to-left word (a space, a bracket, "_", "!") is read as part
 * of the right-to-left run and moved before it when the line goes on with one of these.
 */
const KEEPS_PLACE = /[\p{L}\p{N}\p{Sc}#%+\-\u2212,./:°±‰\u0600-\u0605\u0609\u060a\u060c\u0660-\u066c\u06dd\u06f0-\u06f9]/u;
const COMBINING = /\p{M}/u;
const SPACE = /\s/u;
/** The first character of a cluster (a letter and the marks on it). */
const base = (cluster: string) => String.fromCodePoint(cluster.codePointAt(0)!);

/** Whether an extracting reader may move the character before a right-to-left word it follows (a space, a bracket). */
export function movedByReader(ch: string): boolean {
  return !hasRtlLetter(ch) && !KEEPS_PLACE.test(ch);
}

/** Whether `text` has any letter of a right-to-left script (for one character: whether it is one). */
export function hasRtlLetter(text: string): boolean {
  return RTL_LETTER.test(text);
}

/**
 * How far `text` pulls an extracting reader towards reading its page from right to left: its
 * right-to-left letters and marks less its ASCII letters. Readers such as poppler count the
 * letters of each direction on a page and, when right-to-left ones are more, read every line of
 * it as a right-to-left paragraph, which turns the folders of a left-to-right path around. Only
 * ASCII letters are counted on the other side, so the figure never comes out too low.
 */
export function rightToLeftPull(text: string): number {
  let pull = 0;
  for (const ch of text) {
    if (hasRtlLetter(ch) || RTL_MARK.test(ch)) pull++;
    else if ((ch >= "A" && ch <= "Z") || (ch >= "a" && ch <= "z")) pull--;
  }
  return pull;
}
const RTL_MARK = /[\u0591-\u05c7\u0610-\u061a\u064b-\u065f\u0670\u06d6-\u06ed]/u;

// Inside a right-to-left piece these are drawn mirrored, as the reader of that script expects.
const MIRRORED: Record<string, string> = { "(": ")", ")": "(", "[": "]", "]": "[", "{": "}", "}": "{", "<": ">", ">": "<", "«": "»", "»": "«" };

/** A piece of one line, in the order it is laid out from left to right; `text` is in reading order. */
export interface Piece {
  text: string;
  rtl: boolean;
}

/**
 * Splits one line into pieces laid out left to right. A right-to-left piece runs from a letter of
 * a right-to-left script to the last such letter that follows with nothing but such letters,
 * spaces and other punctuation between them; a digit, a left-to-right letter or a sign of
 * numbers (such as "/", ".", ",", "-") ends it. So every folder name and every word of a path
 * keeps its place in the left-to-right path, each right-to-left word or phrase reads from right
 * to left, and an extracting reader, which ends its right-to-left runs at the same characters,
 * gives the text back in its order.
 */
export function visualPieces(line: string): Piece[] {
  const chars = [...line];
  const pieces: Piece[] = [];
  let i = 0;
  let ltrStart = 0;
  const flushLtr = (end: number) => {
    if (end > ltrStart) pieces.push({ text: chars.slice(ltrStart, end).join(""), rtl: false });
  };
  while (i < chars.length) {
    if (!hasRtlLetter(chars[i]!)) {
      i++;
      continue;
    }
    let last = i;
    let j = i + 1;
    for (; j < chars.length; j++) {
      const ch = chars[j]!;
      if (hasRtlLetter(ch) || COMBINING.test(ch)) last = j;
      else if (KEEPS_PLACE.test(ch)) break;
    }
    flushLtr(i);
    pieces.push({ text: chars.slice(i, last + 1).join(""), rtl: true });
    i = last + 1;
    ltrStart = i;
  }
  flushLtr(chars.length);
  return pieces;
}

/**
 * Whether a line must end before `clusters[k]`: the cluster before it ends a right-to-left word
 * and this one starts characters (a space, a bracket) that a reader would move before that word,
 * since the line goes on with text it keeps in place or ends. On a line of their own these come
 * back where they stand. Trailing spaces only are left alone: no reader gives those back.
 */
function mustBreakBefore(clusters: string[], k: number): boolean {
  if (k === 0 || k >= clusters.length || !hasRtlLetter(base(clusters[k - 1]!))) return false;
  const next = base(clusters[k]!);
  // A mark on the word's last letter is read before the word when a left-to-right letter, a
  // digit or such a sign follows it on the same line; the next line carries it (marksCarried).
  if (!hasRtlLetter(next) && KEEPS_PLACE.test(next)) return trailingMarks(clusters[k - 1]!) !== "";
  if (!movedByReader(next)) return false;
  let onlySpaces = true;
  for (let j = k; j < clusters.length; j++) {
    const ch = base(clusters[j]!);
    if (hasRtlLetter(ch)) return false;
    if (KEEPS_PLACE.test(ch)) return true;
    if (!SPACE.test(ch)) onlySpaces = false;
  }
  return !onlySpaces;
}

/** The combining marks at the end of `text`. */
export function trailingMarks(text: string): string {
  const chars = [...text];
  let k = chars.length;
  while (k > 0 && COMBINING.test(chars[k - 1]!)) k--;
  return chars.slice(k).join("");
}

/**
 * For each line but the last, the marks whose text the next line carries: those on a
 * right-to-left letter that ends the line. A reader sets such a mark before the word it ends
 * (it takes it for the start of what follows the word); at the start of the next line it comes
 * back right after its letter. The mark is still drawn on its letter. A last line that ends so
 * gets an empty line after it to carry the marks (see withRoomForMarks).
 */
export function marksCarried(lines: string[]): string[] {
  return lines.slice(0, -1).map((line) => {
    const marks = trailingMarks(line);
    const chars = [...line];
    const letter = chars[chars.length - 1 - [...marks].length];
    return marks !== "" && letter !== undefined && hasRtlLetter(letter) ? marks : "";
  });
}

/** `lines` with an empty line after them when the last one ends with marks to carry (marksCarried). */
export function withRoomForMarks(lines: string[]): string[] {
  return lines.length > 0 && marksCarried([...lines, ""]).at(-1) !== "" ? [...lines, ""] : lines;
}

/** The glyph order of a right-to-left piece: reversed, marks kept after their letter, brackets mirrored. */
export function visualOrder(text: string): string {
  const clusters: string[] = [];
  for (const ch of text) {
    if (COMBINING.test(ch) && clusters.length > 0) clusters[clusters.length - 1] += ch;
    else clusters.push(MIRRORED[ch] ?? ch);
  }
  return clusters.reverse().join("");
}

/** Whether a line ending before `clusters[end]` would end with a right-to-left word and characters a reader moves before it. */
function endsMovable(clusters: string[], end: number): boolean {
  let k = end - 1;
  while (k >= 0 && movedByReader(base(clusters[k]!))) k--;
  return k >= 0 && k < end - 1 && hasRtlLetter(base(clusters[k]!));
}

/** Whether line breaks may swallow spaces (word wrap) or must keep every character (paths). */
export type WrapMode = "words" | "exact";

/**
 * Breaks `text` into lines no wider than `maxWidth`, as `widthOf` measures a character.
 * In "exact" mode no character is lost or added, so the lines joined give the text back: a line
 * ends after a "/" where it can, else between two characters that are not spaces, never before a
 * "/" (so only the text's own start begins with one). In "words" mode a line may also end after
 * a space, which then stays at its end. A combining mark stays with its letter. A piece without
 * any break stays whole and overflows. A line also ends where a right-to-left word is followed by
 * characters an extracting reader would move (mustBreakBefore); the next line then starts with
 * them, spaces included.
 */
export function wrapLines(text: string, widthOf: (ch: string) => number, maxWidth: number, mode: WrapMode): string[] {
  const clusters: string[] = [];
  for (const ch of text) {
    if (COMBINING.test(ch) && clusters.length > 0) clusters[clusters.length - 1] += ch;
    else clusters.push(ch);
  }
  const widths = clusters.map((c) => [...c].reduce((sum, ch) => sum + widthOf(ch), 0));
  const lines: string[] = [];
  let start = 0;
  let width = 0;
  // Best break so far in the current line: the index of the cluster that would start the next one.
  let slashBreak = -1;
  let slashWidth = 0;
  let spaceBreak = -1;
  let charBreak = -1;
  const rtl = hasRtlLetter(text);
  for (let k = 0; k < clusters.length; k++) {
    if (rtl && k > start && mustBreakBefore(clusters, k)) {
      lines.push(clusters.slice(start, k).join(""));
      start = k;
      width = 0;
      slashBreak = spaceBreak = charBreak = -1;
    } else if (k > start && width + widths[k]! > maxWidth) {
      // A break after "/" is preferred unless it would leave most of the line empty.
      const cut = slashBreak > start && slashWidth >= maxWidth / 2 ? slashBreak : mode === "words" && spaceBreak > start ? spaceBreak : charBreak > start ? charBreak : -1;
      if (cut > 0) {
        lines.push(clusters.slice(start, cut).join(""));
        start = cut;
        width = widths.slice(start, k).reduce((a, b) => a + b, 0);
        slashBreak = spaceBreak = charBreak = -1;
      }
    }
    width += widths[k]!;
    const here = clusters[k]!;
    const next = clusters[k + 1];
    if (next === undefined) break;
    const hereSpace = SPACE.test(here);
    const nextSpace = SPACE.test(next);
    if (next === "/") continue;
    if (here === "/" && !nextSpace) {
      slashBreak = charBreak = k + 1;
      slashWidth = width;
    }
    else if (hereSpace && !nextSpace) spaceBreak = k + 1;
    else if (!hereSpace && !nextSpace && !(rtl && endsMovable(clusters, k + 1))) charBreak = k + 1;
  }
  lines.push(clusters.slice(start).join(""));
  return lines;
}
