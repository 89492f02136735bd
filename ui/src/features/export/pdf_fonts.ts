// The fonts a report embeds for the text Helvetica cannot show: DejaVu Sans (Greek, Cyrillic,
// Hebrew, Arabic with its presentation forms, and much else) and, for Chinese, Japanese and
// Korean, Droid Sans Fallback. Both are TrueType outline fonts from Debian packages, copied into
// the compiled-in pages at build time; a report fetches one only when its text needs it, and the
// writer embeds only the glyphs used.
import type { jsPDF } from "jspdf";
import { helveticaShows } from "./pdf_text";

export type EmbeddedFont = "dejavu" | "droid";
export type ReportFont = "helvetica" | EmbeddedFont;

/** The font files under "/fonts/" of the pages, in the order they are tried. */
export const FONT_FILES: Record<EmbeddedFont, string> = { dejavu: "DejaVuSans.ttf", droid: "DroidSansFallbackFull.ttf" };

/** Reads one of FONT_FILES; rejects when it cannot. */
export type FontLoader = (file: string) => Promise<ArrayBuffer>;

/** The page's loader: the fonts are assets of the program, fetched from its own origin. */
export const fetchFont: FontLoader = async (file) => {
  const response = await fetch(`/fonts/${file}`);
  if (!response.ok) throw new Error(`font ${file}: HTTP ${response.status}`);
  return response.arrayBuffer();
};

// The writer takes font files as binary strings; a second report reuses the first one's.
const binaries = new Map<string, Promise<string>>();

function binaryString(bytes: ArrayBuffer): string {
  const view = new Uint8Array(bytes);
  const parts: string[] = [];
  // Passed as an array-like rather than spread: spreading a typed array goes through its
  // iterator, which took seconds for the 4 MB font.
  for (let i = 0; i < view.length; i += 0x2000) parts.push(String.fromCharCode.apply(null, view.subarray(i, i + 0x2000) as unknown as number[]));
  return parts.join("");
}

function fontBinary(file: string, load: FontLoader): Promise<string> {
  let pending = binaries.get(file);
  if (!pending) {
    pending = load(file).then(binaryString);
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
}

interface TtfMetadata {
  characterToGlyph(code: number): number;
}

/**
 * Embeds into `doc` the fonts that the characters of `texts` need beyond Helvetica and answers
 * which font sets each character. Characters outside the Basic Multilingual Plane have no glyph
 * (the writer addresses glyphs by 16-bit codes). Rejects when a needed font cannot be loaded.
 */
export async function embedFontsFor(doc: jsPDF, texts: Iterable<string>, load: FontLoader): Promise<FontChoice> {
  const needed = new Set<string>();
  for (const text of texts) for (const ch of text) if (!helveticaShows(ch.codePointAt(0)!)) needed.add(ch);
  const loaded: { font: EmbeddedFont; metadata: TtfMetadata }[] = [];
  const covers = (metadata: TtfMetadata, ch: string) => {
    const cp = ch.codePointAt(0)!;
    return cp <= 0xffff && !CONTROL.test(ch) && metadata.characterToGlyph(cp) !== 0;
  };
  // DejaVu Sans comes first whenever anything is needed: it also holds the replacement
  // character that stands for a character no font has.
  for (const font of Object.keys(FONT_FILES) as EmbeddedFont[]) {
    const wanted = loaded.length === 0 ? needed.size > 0 : [...needed].some((ch) => ch.codePointAt(0)! <= 0xffff && !CONTROL.test(ch) && !loaded.some((l) => covers(l.metadata, ch)));
    if (!wanted) break;
    const file = FONT_FILES[font];
    doc.addFileToVFS(file, await fontBinary(file, load));
    doc.addFont(file, font, "normal", "Identity-H");
    doc.setFont(font, "normal");
    loaded.push({ font, metadata: doc.getFont().metadata as TtfMetadata });
  }
  doc.setFont("helvetica", "normal");
  const choice = new Map<string, ReportFont | null>();
  return {
    fontFor(ch) {
      const known = choice.get(ch);
      if (known !== undefined) return known;
      const font = helveticaShows(ch.codePointAt(0)!) ? "helvetica" : (loaded.find((l) => covers(l.metadata, ch))?.font ?? null);
      choice.set(ch, font);
      return font;
    },
    has(font, ch) {
      const entry = loaded.find((l) => l.font === font);
      return entry !== undefined && covers(entry.metadata, ch);
    },
  };
}
