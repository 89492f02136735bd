// The PDF report: an A4 portrait document with a title, a date line and one auto-table.
//
// Helvetica sets every text it can show. A text it cannot show is drawn by this file, piece by
// piece, in the embedded font that has the glyphs (pdf_fonts.ts): right-to-left words shaped and
// laid out from right to left, each such piece and each character without any glyph marked with
// its real text, so that a reader that copies or extracts the text gets the file's path back.
// File names and paths are broken into lines here too, so that a line break never drops a
// character of a path.
import { jsPDF } from "jspdf";
import { autoTable, type CellHookData } from "jspdf-autotable";
import { beyondBmp, embedFontsFor, fetchFont, fontResource, type EmbeddedFont, type FontChoice, type FontLoader, type ReportFont } from "./pdf_fonts";
import { WIN_ANSI_BYTE, hasRtlLetter, helveticaShowsAll, marksCarried, movedByReader, rightToLeftPull, visualOrder, visualPieces, withRoomForMarks, wrapLines, type WrapMode } from "./pdf_text";
import { PDF_HEAD, PDF_TITLE } from "./report";

const FONT_SIZE = 8;
const PATH_WIDTH = 60;
const NAME_COLUMN = 1;
const PATH_COLUMN = 2;
// The columns whose texts are the program's own (group number, size, match, method): they are
// as wide as their longest text, so that none of them wraps.
const FITTED_COLUMNS = [0, 3, 4, 5];
const REPLACEMENT = "\ufffd";
const BODY_TEXT = 80;
const BODY_GREY = (BODY_TEXT / 255).toFixed(3);
// The writer runs its own bidirectional reordering on every text; the pieces drawn here are
// already in their left-to-right order.
const AS_LAID_OUT = { isInputVisual: true, isOutputVisual: true, isInputRtl: false, isOutputRtl: false };

export interface PdfOptions {
  generatedOn?: Date;
  loadFont?: FontLoader;
}

interface Writer {
  doc: jsPDF;
  /** The writer's resource name of its Helvetica. */
  helveticaId: string;
  fonts: FontChoice;
  /** Per font, the width of each character measured so far, in units of the font size. */
  unitWidths: Record<ReportFont, Map<string, number>>;
}

/** The width in millimetres of `text` set in `font` at the current size. */
function widthIn(w: Writer, font: ReportFont, text: string): number {
  const widths = w.unitWidths[font];
  let units = 0;
  for (const ch of text) {
    let unit = widths.get(ch);
    if (unit === undefined) {
      if (font !== "helvetica" && beyondBmp(ch)) unit = fontResource(w.doc, font).metadata.widthOfGlyph(w.fonts.astralGlyph(font, ch)) / 1000;
      else {
        w.doc.setFont(font, "normal");
        unit = w.doc.getStringUnitWidth(ch);
      }
      widths.set(ch, unit);
    }
    units += unit;
  }
  return (units * w.doc.getFontSize()) / w.doc.internal.scaleFactor;
}

/** The width of one character as it will be drawn (a character without a glyph as its stand-in). */
function charWidth(w: Writer, ch: string): number {
  const font = w.fonts.fontFor(ch);
  return font ? widthIn(w, font, ch) : widthIn(w, "dejavu", REPLACEMENT);
}

function utf16Hex(text: string): string {
  let hex = "FEFF";
  for (let i = 0; i < text.length; i++) hex += text.charCodeAt(i).toString(16).padStart(4, "0");
  return hex;
}

/** Writes operators straight into the current page's content (the writer's typings leave this out). */
const rawWrite = (doc: jsPDF, operators: string) => (doc.internal as unknown as { write(operator: string): void }).write(operators);
const pdfNumber = (n: number) => n.toFixed(2);

/** The operator that sets the writer's current text colour as the fill colour. */
function textColourOperator(doc: jsPDF): string {
  const hex = doc.getTextColor();
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255);
  return r === g && g === b ? `${r!.toFixed(3)} g` : `${r!.toFixed(3)} ${g!.toFixed(3)} ${b!.toFixed(3)} rg`;
}

const SURROGATE = /[\ud800-\udbff]/;

/**
 * Draws `glyphs` in an embedded font by glyph number, which the writer's own text drawing cannot
 * do for characters beyond the Basic Multilingual Plane (it looks each UTF-16 unit up on its
 * own). The glyphs are registered with the writer so that its subset of the font keeps them.
 */
function writeGlyphs(w: Writer, font: EmbeddedFont, glyphs: string, x: number, y: number): void {
  const { id, metadata } = fontResource(w.doc, font);
  let hex = "";
  for (const ch of glyphs) {
    const glyph = beyondBmp(ch) ? w.fonts.astralGlyph(font, ch) : metadata.characterToGlyph(ch.codePointAt(0)!);
    metadata.glyIdsUsed.push(glyph);
    // The map from glyphs to text holds 16-bit characters only; the marked text gives the real one.
    metadata.toUnicode[glyph] = beyondBmp(ch) ? 0xfffd : ch.codePointAt(0)!;
    if (!metadata.Unicode.widths.includes(glyph)) metadata.Unicode.widths.push(glyph, [Math.trunc(metadata.widthOfGlyph(glyph))]);
    hex += glyph.toString(16).padStart(4, "0");
  }
  const k = w.doc.internal.scaleFactor;
  rawWrite(w.doc, `BT /${id} ${w.doc.getFontSize()} Tf ${textColourOperator(w.doc)} ${pdfNumber(x * k)} ${pdfNumber((w.doc.internal.pageSize.getHeight() - y) * k)} Td <${hex}> Tj ET`);
}

/**
 * Draws `glyphs` at (x, y) in `font`; with `actual`, marks them as standing for that text.
 * Characters beyond the Basic Multilingual Plane are always marked: the font's map from glyphs
 * back to characters that the writer puts out has room for the others only.
 */
function drawRun(w: Writer, font: ReportFont, glyphs: string, x: number, y: number, actual?: string): number {
  const astral = font !== "helvetica" && SURROGATE.test(glyphs);
  const marked = actual ?? (astral ? glyphs : undefined);
  if (marked !== undefined) rawWrite(w.doc, `/Span <</ActualText <${utf16Hex(marked)}>>> BDC`);
  if (font !== "helvetica" && astral) writeGlyphs(w, font, glyphs, x, y);
  else {
    w.doc.setFont(font, "normal");
    w.doc.text(glyphs, x, y, AS_LAID_OUT);
  }
  if (marked !== undefined) rawWrite(w.doc, "EMC");
  return widthIn(w, font, glyphs);
}

/**
 * Draws one line that Helvetica alone cannot show, with its baseline at y. A line that starts
 * with a space or a sign such as ")" was broken after a right-to-left word (see wrapLines); its
 * first run carries its real text, leading spaces included (those are not drawn), since a reader
 * drops a line's leading blank glyphs and may take the space after a short first word for none.
 * `carried` is text from the end of the line before (marksCarried) that this line's first run
 * stands for too; `held` is the text of this line's own last characters that the next line carries.
 */
function drawMixedLine(w: Writer, line: string, x: number, y: number, carried = "", held = ""): void {
  const text = line.trimStart();
  const leads = line !== "" && movedByReader(line[0]!);
  let lead: string | null = carried === "" && !leads ? null : carried + (leads ? line.slice(0, line.length - text.length) : "");
  const actualOf = (real: string | undefined, glyphs: string) => {
    if (lead === null) return real;
    const actual = lead + (real ?? glyphs);
    lead = null;
    return actual;
  };
  const pieces = visualPieces(leads ? text : line);
  pieces.forEach((piece, p) => {
    if (piece.rtl) {
      const shaped = (w.doc as unknown as { processArabic(text: string): string }).processArabic(piece.text);
      const glyphs = [...visualOrder(shaped)].map((ch) => (!beyondBmp(ch) && w.fonts.has("dejavu", ch) ? ch : REPLACEMENT)).join("");
      const real = p === pieces.length - 1 && held !== "" ? piece.text.slice(0, piece.text.length - held.length) : piece.text;
      // An extracting reader puts a right-to-left run back into reading order itself, one
      // character at a time and without mirroring, so the real text is given reversed so.
      x += drawRun(w, "dejavu", glyphs, x, y, actualOf([...real].reverse().join(""), glyphs));
      return;
    }
    let run = "";
    let runFont: ReportFont | null | undefined;
    const flush = () => {
      if (run === "" || runFont === undefined) return;
      if (runFont === null) x += drawRun(w, "dejavu", REPLACEMENT.repeat([...run].length), x, y, actualOf(run, run));
      else x += drawRun(w, runFont, run, x, y, actualOf(undefined, run));
      run = "";
    };
    for (const ch of piece.text) {
      const font = w.fonts.fontFor(ch);
      if (font !== runFont) {
        flush();
        runFont = font;
      }
      run += ch;
    }
    flush();
  });
  // A line of nothing but carried marks: one blank glyph stands for them.
  if (lead !== null && carried !== "") drawRun(w, "helvetica", " ", x, y, actualOf(undefined, ""));
  w.doc.setFont("helvetica", "normal");
}

/** Draws one line of text at (x, y): Helvetica where it shows the text, else piece by piece. */
function drawLine(w: Writer, line: string, x: number, y: number, carried = "", held = ""): void {
  if (carried === "" && helveticaShowsAll(line) && (line === "" || !movedByReader(line[0]!))) {
    w.doc.setFont("helvetica", "normal");
    w.doc.text(line, x, y);
  } else drawMixedLine(w, line, x, y, carried, held);
}

const PDF_STRING_SPECIAL = /[\\()\u0100-\uffff]/g;

/** The PDF string of a text Helvetica shows, in the standard fonts' WinAnsi encoding. */
const winAnsiString = (text: string) => `(${text.replace(PDF_STRING_SPECIAL, (ch) => WIN_ANSI_BYTE.get(ch) ?? `\\${ch}`)})`;

/**
 * Fills and writes one body row of the table, all its cells at once, their first baseline at
 * `first`, straight into the page's content: one rectangle for a striped row (a white one is
 * left as the page is), one text object for every text Helvetica shows, in the table's body
 * colour, and the other texts piece by piece (drawLine). The writer's own text drawing, called
 * per cell, was a large part of a report's time for tens of thousands of rows.
 */
function drawBodyRow(w: Writer, data: CellHookData, texts: (string[] | LaidOutCell)[], first: number, padding: number, lineHeight: number): void {
  const k = w.doc.internal.scaleFactor;
  const pageHeight = w.doc.internal.pageSize.getHeight();
  const { x, y, styles } = data.cell;
  const widths = data.table.columns.map((column) => column.width);
  const grey = typeof styles.fillColor === "number" ? styles.fillColor : 255;
  if (grey !== 255) rawWrite(w.doc, `${(grey / 255).toFixed(3)} g ${pdfNumber(x * k)} ${pdfNumber((pageHeight - y) * k)} ${pdfNumber(data.cell.width * k)} ${pdfNumber(-data.cell.height * k)} re f`);
  let plain = "";
  let left = x + padding;
  texts.forEach((text, column) => {
    if (Array.isArray(text) || text.plain) {
      const lines = Array.isArray(text) ? text : text.lines;
      plain += ` 1 0 0 1 ${pdfNumber(left * k)} ${pdfNumber((pageHeight - first) * k)} Tm ${lines.map(winAnsiString).join(" Tj T* ")} Tj`;
    } else {
      const carried = marksCarried(text.lines);
      text.lines.forEach((line, i) => drawLine(w, line, left, first + i * lineHeight, carried[i - 1] ?? "", carried[i] ?? ""));
    }
    left += widths[column]!;
  });
  if (plain !== "") rawWrite(w.doc, `BT /${w.helveticaId} ${FONT_SIZE} Tf ${pdfNumber(lineHeight * k)} TL ${BODY_GREY} g${plain} ET`);
}

interface LaidOutCell {
  lines: string[];
  plain: boolean;
}

function layOut(w: Writer, text: string, width: number, mode: WrapMode): LaidOutCell {
  return { lines: withRoomForMarks(wrapLines(text, (ch) => charWidth(w, ch), width, mode)), plain: helveticaShowsAll(text) };
}

/**
 * Takes the writer's own Arabic shaping out of its text drawing: this file shapes right-to-left
 * pieces itself before drawing them, and that pass otherwise runs over every text the table draws.
 */
function withoutArabicPass(doc: jsPDF): void {
  const events = doc.internal.events as unknown as { getTopics(): Record<string, Record<string, [unknown, boolean]>>; unsubscribe(token: string): boolean };
  const shaper = (doc as unknown as { processArabic: unknown }).processArabic;
  for (const [token, [handler]] of Object.entries(events.getTopics()["preProcessText"] ?? {})) if (handler === shaper) events.unsubscribe(token);
}

/** The left-to-right mark: a letter of no width that counts as left-to-right for a reader. */
const LTR_MARK = "\u200e";

/**
 * Keeps an extracting reader reading each page from left to right, as its paths are laid out:
 * on a page whose right-to-left letters outnumber the Latin ones, it draws one blank glyph in the
 * right margin of the head row, marked as standing for as many left-to-right marks as make up
 * the difference. The marks show nowhere and copy as nothing visible; the head row's line of
 * the extracted text ends with them. In the margin, right of every column, they push no
 * column of a layout-keeping extraction aside.
 */
function keepPagesLeftToRight(w: Writer, pull: Map<number, number>, headBaseline: Map<number, number>, x: number): void {
  for (const [page, excess] of pull) {
    const y = headBaseline.get(page);
    if (excess < 0 || y === undefined) continue;
    w.doc.setPage(page);
    drawRun(w, "helvetica", " ", x, y, LTR_MARK.repeat(excess + 1));
  }
}

/** Draws the report for `rows` and resolves to the document's bytes. Rejects on a writer or font failure. */
export async function buildPdf(rows: string[][], { generatedOn = new Date(), loadFont = fetchFont }: PdfOptions = {}): Promise<Uint8Array> {
  // Compressed streams: a report of 20,000 groups shrinks from about 56 MB to about 4 MB, which
  // the byte-file write then carries through the page channel in a fraction of the time.
  const doc = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4", compress: true });
  withoutArabicPass(doc);
  // Points to the document's millimetres (the writer's scale factor is points per unit).
  const pt = 1 / doc.internal.scaleFactor;
  const padding = 5 * pt;
  const margin = 40 * pt;
  const dateLine = `Report generated on: ${generatedOn.toLocaleString()}`;
  const fonts = await embedFontsFor(doc, [dateLine, ...rows.flatMap((row) => [row[NAME_COLUMN] ?? "", row[PATH_COLUMN] ?? ""])], loadFont);
  const helveticaId = fontResource(doc, "helvetica").id;
  const w: Writer = { doc, fonts, helveticaId, unitWidths: { helvetica: new Map(), dejavu: new Map(), droid: new Map(), symbola: new Map() } };

  doc.setFont("helvetica", "normal");
  doc.setFontSize(18);
  doc.setTextColor(0);
  doc.text(PDF_TITLE, 14, 22);
  doc.setFontSize(11);
  doc.setTextColor(100);
  drawLine(w, dateLine, 14, 30);

  doc.setFontSize(FONT_SIZE);
  const columnWidths = PDF_HEAD.map(() => 0);
  const fit = (column: number, text: string, style: "normal" | "bold") => {
    doc.setFont("helvetica", style);
    columnWidths[column] = Math.max(columnWidths[column]!, doc.getTextWidth(text) + 2 * padding + 0.5);
  };
  for (const column of FITTED_COLUMNS) {
    fit(column, PDF_HEAD[column]!, "bold");
    for (const text of new Set(rows.map((row) => row[column] ?? ""))) fit(column, text, "normal");
  }
  columnWidths[PATH_COLUMN] = PATH_WIDTH;
  const pageWidth = doc.internal.pageSize.getWidth();
  columnWidths[NAME_COLUMN] = pageWidth - 2 * margin - columnWidths.reduce((a, b) => a + b, 0);

  const cells = rows.map((row) => [
    layOut(w, row[NAME_COLUMN] ?? "", columnWidths[NAME_COLUMN]! - 2 * padding, "words"),
    layOut(w, row[PATH_COLUMN] ?? "", PATH_WIDTH - 2 * padding, "exact"),
  ]);
  // Each row is as high as its longer name or path.
  const rowLines = cells.map(([name, path]) => Math.max(name!.lines.length, path!.lines.length));
  // Per page, how many more right-to-left letters than Latin ones it holds, and its head row's
  // baseline; counted only when some text has right-to-left letters at all.
  const anyRtl = hasRtlLetter(dateLine) || rows.some((row) => hasRtlLetter(row[NAME_COLUMN] ?? "") || hasRtlLetter(row[PATH_COLUMN] ?? ""));
  const pull = new Map<number, number>([[1, rightToLeftPull(PDF_TITLE + dateLine)]]);
  const headBaseline = new Map<number, number>();
  const pageNow = () => doc.getCurrentPageInfo().pageNumber;
  const pulled = (text: string) => pull.set(pageNow(), (pull.get(pageNow()) ?? 0) + rightToLeftPull(text));
  // The table's own first baseline in a cell, 0.85 of the font size below the text's top.
  const firstBaseline = (data: CellHookData) => data.cell.getTextPos().y + (FONT_SIZE / doc.internal.scaleFactor) * 0.85;

  const lineHeight = (FONT_SIZE / doc.internal.scaleFactor) * doc.getLineHeightFactor();
  autoTable(doc, {
    startY: 35,
    head: [PDF_HEAD],
    // The table lays out the head row, the column widths, the rows' heights and stripes and the
    // page breaks; each body row reaches it as one empty cell across all columns, as high as the
    // row's lines (didParseCell), which this file fills and writes (willDrawCell). So the table
    // builds, measures and styles one cell per row instead of six, and sets no body text.
    body: rows.map(() => [{ content: "", colSpan: PDF_HEAD.length }]),
    theme: "striped",
    // Every text is broken here into lines that fit (the fitted columns are as wide as their
    // longest text).
    styles: { font: "helvetica", fontSize: FONT_SIZE, cellPadding: padding, overflow: "visible" },
    headStyles: { fillColor: [0, 120, 215], textColor: 255, fontStyle: "bold" },
    bodyStyles: { textColor: BODY_TEXT, fillColor: 255 },
    alternateRowStyles: { fillColor: 245 },
    columnStyles: Object.fromEntries(
      columnWidths.map((width, column) => [column, { cellWidth: width }]),
    ),
    margin,
    showHead: "everyPage",
    // A row starts on the next page when it does not fit on this one.
    rowPageBreak: "avoid",
    didParseCell: (data) => {
      const lines = data.section === "body" ? rowLines[data.row.index]! : 1;
      if (lines > 1) data.cell.styles.minCellHeight = lines * lineHeight + 2 * padding;
    },
    didDrawCell: (data) => {
      if (anyRtl && data.section === "head") {
        headBaseline.set(pageNow(), firstBaseline(data));
        pulled(PDF_HEAD[data.column.index] ?? "");
      }
    },
    // A body row is filled and written here, and the table told to leave its cell (false).
    willDrawCell: (data) => {
      if (data.section !== "body") return true;
      const r = data.row.index;
      const row = rows[r] ?? [];
      if (anyRtl) for (const text of row) pulled(text);
      drawBodyRow(w, data, row.map((text, column) => (column === NAME_COLUMN || column === PATH_COLUMN ? cells[r]![column - NAME_COLUMN]! : [text])), firstBaseline(data), padding, lineHeight);
      return false;
    },
  });
  if (anyRtl) keepPagesLeftToRight(w, pull, headBaseline, pageWidth - margin / 2);
  return new Uint8Array(doc.output("arraybuffer"));
}
