// The fonts a report embeds for the text Helvetica cannot show: DejaVu Sans (Greek, Cyrillic,
// Hebrew, Arabic with its presentation forms, and much else), for Chinese, Japanese and Korean
// Droid Sans Fallback, and for emoji, mathematical letters and other symbols, most of them
// beyond the Basic Multilingual Plane, Symbola. All are TrueType outline fonts from Debian
// packages, copied into the compiled-in pages at build time; a report fetches one only when its
// text needs it, and the writer embeds only the glyphs used.
import type { jsPDF } from "jspdf";
import { helveticaShows } from "./pdf_text";

export type EmbeddedFont = "dejavu" | "droid" | "symbola";
export type ReportFont = "helvetica" | EmbeddedFont;

/** The font files under "/fonts/" of the pages, in the order they are tried. */
export const FONT_FILES: Record<EmbeddedFont, string> = { dejavu: "DejaVuSans.ttf", droid: "DroidSansFallbackFull.ttf", symbola: "Symbola_hint.ttf" };
/** The fonts with glyphs beyond the Basic Multilingual Plane, worth loading for such characters. */
const BEYOND_BMP: ReadonlySet<EmbeddedFont> = new Set(["dejavu", "symbola"]);

/** Reads one of FONT_FILES; rejects when it cannot. */
export type FontLoader = (file: string) => Promise<ArrayBuffer>;

/** The page's loader: the fonts are assets of the program, fetched from its own origin. */
export const fetchFont: FontLoader = async (file) => {
  const response = await fetch(`/fonts/${file}`);
  if (!response.ok) throw new Error(`font ${file}: HTTP ${response.status}`);
  return response.arrayBuffer();
};

// The writer takes font files as binary strings; a second report reuses the first one's.
interface FontBinary {
  binary: string;
  /** The glyph of a character beyond the Basic Multilingual Plane; 0 for none. */
  astralGlyph(cp: number): number;
}
const binaries = new Map<string, Promise<FontBinary>>();

function binaryString(bytes: ArrayBuffer): string {
  const view = new Uint8Array(bytes);
  const parts: string[] = [];
  // Passed as an array-like rather than spread: spreading a typed array goes through its
  // iterator, which took seconds for the 4 MB font.
  for (let i = 0; i < view.length; i += 0x2000) parts.push(String.fromCharCode.apply(null, view.subarray(i, i + 0x2000) as unknown as number[]));
  return parts.join("");
}

/**
 * Reads the characters beyond the Basic Multilingual Plane from a TrueType font's character map
 * (its Unicode subtable of format 12, which the writer's own font reader skips): the glyph of a
 * character, 0 when the font has none.
 */
export function astralGlyphs(font: string): (cp: number) => number {
  const u16 = (at: number) => (font.charCodeAt(at) << 8) | font.charCodeAt(at + 1);
  const u32 = (at: number) => ((u16(at) << 16) | u16(at + 2)) >>> 0;
  const none = () => 0;
  let cmap = -1;
  for (let t = 0, tables = u16(4); t < tables; t++) if (font.slice(12 + 16 * t, 16 + 16 * t) === "cmap") cmap = u32(12 + 16 * t + 8);
  if (cmap < 0) return none;
  for (let e = 0, records = u16(cmap + 2); e < records; e++) {
    const record = cmap + 4 + 8 * e;
    const [platform, encoding, table] = [u16(record), u16(record + 2), cmap + u32(record + 4)];
    if (u16(table) !== 12 || !(platform === 0 || (platform === 3 && encoding === 10))) continue;
    // Groups of (first character, last character, glyph of the first), sorted by character.
    const count = u32(table + 12);
    const groups = new Uint32Array(3 * count);
    for (let i = 0; i < groups.length; i++) groups[i] = u32(table + 16 + 4 * i);
    return (cp) => {
      let low = 0;
      let high = count - 1;
      while (low <= high) {
        const mid = (low + high) >> 1;
        if (cp < groups[3 * mid]!) high = mid - 1;
        else if (cp > groups[3 * mid + 1]!) low = mid + 1;
        else return groups[3 * mid + 2]! + cp - groups[3 * mid]!;
      }
      return 0;
    };
  }
  return none;
}

function fontBinary(file: string, load: FontLoader): Promise<FontBinary> {
  let pending = binaries.get(file);
  if (!pending) {
    pending = load(file).then((bytes) => {
      const binary = binaryString(bytes);
      return { binary, astralGlyph: astralGlyphs(binary) };
    });
    binaries.set(file, pending);
    pending.catch(() => binaries.delete(file));
  }
  return pending;
}

const CONTROL = /\p{Cc}/u;

export interface FontChoice {
  /** Which font sets a character; null when none of them has a glyph for it. */
  fontFor(ch: string): ReportFont | null;
  /** Whether an embedded font has a glyph for the character. */
  has(font: EmbeddedFont, ch: string): boolean;
  /** The glyph of a character beyond the Basic Multilingual Plane in an embedded font; 0 for none. */
  astralGlyph(font: EmbeddedFont, ch: string): number;
}

/** What the writer keeps of an embedded font's parsed file (its typings leave this out). */
export interface EmbeddedMetadata {
  characterToGlyph(code: number): number;
  widthOfGlyph(glyph: number): number;
  glyIdsUsed: number[];
  toUnicode: Record<number, number>;
  Unicode: { widths: unknown[] };
}

/** A font of the document: its resource name and, for an embedded one, its parsed file. */
export function fontResource(doc: jsPDF, font: ReportFont): { id: string; metadata: EmbeddedMetadata } {
  return (doc.internal as unknown as { getFont(name: string, style: string): { id: string; metadata: EmbeddedMetadata } }).getFont(font, "normal");
}

/** A character of two UTF-16 units, which the writer cannot look up in a font. */
export const beyondBmp = (ch: string) => ch.length > 1;

/**
 * Embeds into `doc` the fonts that the characters of `texts` need beyond Helvetica and answers
 * which font sets each character. Rejects when a needed font cannot be loaded.
 */
export async function embedFontsFor(doc: jsPDF, texts: Iterable<string>, load: FontLoader): Promise<FontChoice> {
  const needed = new Set<string>();
  for (const text of texts) for (const ch of text) if (!helveticaShows(ch.codePointAt(0)!)) needed.add(ch);
  const loaded: { font: EmbeddedFont; metadata: EmbeddedMetadata; astralGlyph(cp: number): number }[] = [];
  const glyphIn = (entry: (typeof loaded)[number], ch: string) => {
    if (CONTROL.test(ch)) return 0;
    const cp = ch.codePointAt(0)!;
    return beyondBmp(ch) ? entry.astralGlyph(cp) : entry.metadata.characterToGlyph(cp);
  };
  const uncovered = (ch: string) => !loaded.some((entry) => glyphIn(entry, ch) !== 0);
  // DejaVu Sans comes first whenever anything is needed: it also holds the replacement
  // character that stands for a character no font has.
  for (const font of Object.keys(FONT_FILES) as EmbeddedFont[]) {
    const wanted = loaded.length === 0 ? needed.size > 0 : [...needed].some((ch) => !CONTROL.test(ch) && (BEYOND_BMP.has(font) || !beyondBmp(ch)) && uncovered(ch));
    if (!wanted) continue;
    const file = FONT_FILES[font];
    const { binary, astralGlyph } = await fontBinary(file, load);
    doc.addFileToVFS(file, binary);
    doc.addFont(file, font, "normal", "Identity-H");
    const { metadata } = fontResource(doc, font);
    // A font whose map from glyphs to text comes out empty (one the text ends up not using) makes
    // readers complain of an unknown character collection; the missing glyph maps to U+FFFD.
    metadata.toUnicode[0] = 0xfffd;
    loaded.push({ font, metadata, astralGlyph });
  }
  const choice = new Map<string, ReportFont | null>();
  const entryOf = (font: EmbeddedFont) => loaded.find((entry) => entry.font === font);
  return {
    fontFor(ch) {
      const known = choice.get(ch);
      if (known !== undefined) return known;
      const font = helveticaShows(ch.codePointAt(0)!) ? "helvetica" : (loaded.find((entry) => glyphIn(entry, ch) !== 0)?.font ?? null);
      choice.set(ch, font);
      return font;
    },
    has(font, ch) {
      const entry = entryOf(font);
      return entry !== undefined && glyphIn(entry, ch) !== 0;
    },
    astralGlyph(font, ch) {
      const entry = entryOf(font);
      return entry === undefined || !beyondBmp(ch) ? 0 : glyphIn(entry, ch);
    },
  };
}
