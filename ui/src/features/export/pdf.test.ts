import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { readReportFont } from "../../../build/report_fonts";
import { pathsOfPage, pathsOfText, readColumns } from "../../../../tests/e2e/pdf_columns.mjs";
import { buildPdf } from "./pdf";
import { marksCarried, visualPieces, withRoomForMarks, wrapLines } from "./pdf_text";

const folder = mkdtempSync(join(tmpdir(), "twinsift-pdf-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const loaded: string[] = [];
const loadFont = async (file: string) => {
  loaded.push(file);
  const bytes = readReportFont(file);
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
};

async function exportAndRead(rows: string[][], name: string) {
  loaded.length = 0;
  const bytes = await buildPdf(rows, { generatedOn: new Date(2026, 0, 2, 3, 4, 5), loadFont });
  const file = join(folder, `${name}.pdf`);
  writeFileSync(file, bytes);
  // Neither tool may find fault with the file (they report on stderr and go on).
  const run = (tool: string, args: string[]) => {
    const { stdout, stderr } = spawnSync(tool, args, { encoding: "utf8" });
    expect(stderr, `${tool} ${name}`).toBe("");
    return stdout;
  };
  const text = run("pdftotext", [file, "-"]);
  const fonts = run("pdffonts", [file]);
  return { bytes, text, fonts, file, ...readColumns(file) };
}

const row = (id: number, name: string, path: string, size = "50.00 MB", method = "Byte-by-Byte (SHA-256)") => [String(id), name, path, size, "100%", method];
const count = (haystack: string, needle: string) => haystack.split(needle).length - 1;

// Real fonts and a real pdftotext: slow on a busy machine, so the time limit is only a guard
// against a hang.
describe("PDF report text read back with pdftotext", { timeout: 180_000 }, () => {
  it("gives back every full path exactly, in every script, and loads only the fonts the text needs", async () => {
    const cases: [string, string][] = [
      ["Latin", "/home/user/Backup Copy/Ünïcödé ñame, “quoted” – 50 €.txt"],
      ["Greek", "/home/user/Έγγραφα/Φωτογραφίες διακοπών/παραλία.jpg"],
      ["Cyrillic", "/home/user/Документы/Отчёт за год/итоги.docx"],
      ["Chinese", "/home/user/Backup Copy/更多 文件/照片.png"],
      ["Japanese and Korean", "/home/user/ファイル/사진 모음/写真.jpg"],
      ["Arabic", "/home/user/مجلد جديد/لا تحذف/ملف_قديم.txt"],
      ["Hebrew", "/home/user/תיקייה חדשה/קובץ.txt"],
      // A reader puts the space or bracket after a right-to-left word before it when a
      // left-to-right word or a digit follows on the same line.
      ["Arabic word, space, year", "/home/user/تقارير/تقرير 2024.pdf"],
      ["Hebrew copy number", "/home/user/שלום (1).txt"],
      ["Hebrew folder with a year", "/home/user/גיבוי 2023/file.txt"],
      ["Latin around Hebrew, bracket last", "/home/user/photo שלום final/copy of (מסמך)/x.txt"],
      ["hyphen and comma between Hebrew words", "/home/user/שלום-עולם, גרסה/a.txt"],
      ["digits first, right-to-left only with an extension", "/home/user/2024 تقرير/١٢ ملف/ملف.pdf"],
      // A vowel mark on a word's last letter is read before the word when anything follows.
      ["Arabic mark before the extension", "/home/user/كتابٌ.txt"],
      ["Hebrew mark before the extension", "/home/user/מסמךְ.txt"],
      ["Arabic mark before a digit and a folder end", "/home/user/كتابٌ2/مُدَرِّسَةٌ/x"],
      ["Arabic mark at the end", "/home/user/كتابٌ"],
      ["mixed in one name", "/home/user/Mix Ελλάδα Россия 中文 עברית/x.bin"],
      ["long enough to wrap", `/home/user/${"Ein sehr langer Ordnername/".repeat(3)}${"ملف".repeat(12)}/${"長い名前".repeat(10)}.dat`],
      // Beyond the Basic Multilingual Plane: emoji and mathematical letters have glyphs (Symbola),
      // a CJK Extension B ideograph and a control character have none.
      ["emoji and mathematical letters", "/home/user/emoji 😀🦄👍🏽 ❤️/𝐀𝐁𝐂 𝑥.txt"],
      ["characters no font has", "/home/user/ext b 𠀀 and \u0001 control/x"],
    ];
    const rows = cases.map(([, path], i) => row(i + 1, path.slice(path.lastIndexOf("/") + 1), path));
    const { columns, pages, bytes, fonts } = await exportAndRead(rows, "scripts");
    expect(pages).toBe(1);
    const got = pathsOfPage(columns.path[0]!);
    cases.forEach(([label, path], i) => expect(got[i], label).toBe(path));
    expect(got).toHaveLength(cases.length);
    expect(loaded).toEqual(["DejaVuSans.ttf", "DroidSansFallbackFull.ttf", "Symbola_hint.ttf"]);
    expect(fonts).toMatch(/^symbola\s+CID TrueType\s+Identity-H\s+yes /m);
    // The writer embeds only the glyphs used, not the whole fonts (about 8 MB together).
    expect(bytes.length).toBeLessThan(600_000);
  });

  it("gives back the paths of a report in Hebrew or Arabic only, read as whole pages", async () => {
    // Pages whose right-to-left letters outnumber the Latin ones: a reader that then takes every
    // line for a right-to-left paragraph gives each path back with its folders in reverse order.
    const scripts: [string, string[]][] = [
      ["hebrew", ["/home/דני/מסמכים/עבודה/דוחות שנתיים/דוח סופי.txt", "/home/דני/תמונות/חופשה באילת/ים.jpg", "/home/דני/גיבוי/קורות חיים.docx"]],
      ["arabic", ["/home/أحمد/المستندات/التقارير السنوية/التقرير النهائي.txt", "/home/أحمد/الصور/عطلة الصيف/البحر.jpg", "/home/أحمد/نسخة احتياطية/السيرة الذاتية.docx"]],
    ];
    for (const [label, paths] of scripts) {
      const all = Array.from({ length: 40 }, (_, i) => paths[i % paths.length]!);
      const { text, pages } = await exportAndRead(all.map((path, i) => row(i + 1, path.slice(path.lastIndexOf("/") + 1), path)), label);
      expect(pages, label).toBeGreaterThan(1);
      expect(pathsOfText(text), label).toEqual(all);
    }
  });

  it("keeps to Helvetica and loads no font for a report it can show", async () => {
    const { fonts, columns } = await exportAndRead([row(1, "résumé.pdf", "/home/user/Café/résumé.pdf")], "latin");
    expect(loaded).toEqual([]);
    expect(pathsOfPage(columns.path[0]!)).toEqual(["/home/user/Café/résumé.pdf"]);
    // pdffonts: a head of two lines, then one line per font with its type and embedding.
    const used = fonts.trim().split("\n").slice(2);
    expect(used.some((line) => /^Helvetica\s+Type 1/.test(line))).toBe(true);
    expect(used.filter((line) => / yes /.test(line))).toEqual([]);
  });

  it("loads the symbol font but not the CJK one for emoji only", async () => {
    const { columns, fonts } = await exportAndRead([row(1, "🦄.jpg", "/home/user/🦄.jpg")], "emoji");
    // pdffonts: one line per font, its name first.
    expect(fonts.split("\n").map((line) => line.split(" ")[0]).filter((name) => /^(dejavu|droid|symbola)$/.test(name!))).toEqual(["dejavu", "symbola"]);
    expect(pathsOfPage(columns.path[0]!)).toEqual(["/home/user/🦄.jpg"]);
  });

  it("keeps rows whole across pages, the head row on each page, and never wraps Size, Match or Method", async () => {
    // Rows of several lines each, so that page ends fall inside them if rows may be split.
    const rows = Array.from({ length: 120 }, (_, i) =>
      row(i + 1, `file number ${i} with a rather long name.bin`, `/home/user/${"some folder/".repeat(1 + (i % 5))}file${i}.bin`, i % 2 ? "1023.99 KB" : "50.00 MB", i % 3 ? "Byte-by-Byte (SHA-256)" : "Size & Name Meta Match"),
    );
    const { text, pages, columns, file } = await exportAndRead(rows, "pages");
    expect(pages).toBeGreaterThan(2);
    const perPage = text.split("\f").slice(0, pages);
    expect(perPage.map((page) => count(page, "Full Path"))).toEqual(perPage.map(() => 1));
    expect(perPage.map((page) => count(page, "Quillmoor Twinsift Report"))).toEqual(perPage.map((_, i) => (i === 0 ? 1 : 0)));
    expect(count(text, "Report generated on: ")).toBe(1);
    expect(execFileSync("pdfinfo", [file], { encoding: "utf8" })).toMatch(/Page size:\s+595\.2\d* x 841\.8\d* pts \(A4\)/);
    // pathsOfPage throws on a page that begins with the rest of a row's path.
    expect(columns.path.flatMap(pathsOfPage)).toEqual(rows.map((r) => r[2]));
    const rowsPerPage = columns.path.map((lines) => pathsOfPage(lines).length);
    for (const [key, index] of [["id", 0], ["size", 3], ["match", 4], ["method", 5]] as const) {
      expect(columns[key].map((lines) => lines.length), key).toEqual(rowsPerPage);
      expect(columns[key].flat(), key).toEqual(rows.map((r) => r[index]));
    }
  });
});

describe("PDF text layout", () => {
  it("breaks paths without losing a character and prefers the end of a folder name", () => {
    // Combining marks take no width of their own.
    const width = (ch: string) => (/\p{M}/u.test(ch) ? 0 : 1);
    const cases: [string, number, string[]][] = [
      ["/ab/cd/ef", 4, ["/ab/", "cd/", "ef"]],
      ["/abcdefgh", 4, ["/abc", "defg", "h"]],
      ["/a b/c d", 5, ["/a b/", "c d"]],
      ["/x/" + "é".normalize("NFD").repeat(3), 4, ["/x/", "é".normalize("NFD").repeat(3)]],
      ["ab" + "é".normalize("NFD").repeat(3), 2, ["ab", "é".normalize("NFD").repeat(2), "é".normalize("NFD")]],
      // What follows a right-to-left word and would be read before it starts a line of its own.
      ["/h/שלום (1).txt", 40, ["/h/שלום", " (1).txt"]],
      ["/a/גיבוי 2023/b", 40, ["/a/גיבוי", " 2023/b"]],
      ["/a/שלום עולם/b", 40, ["/a/שלום עולם/b"]],
      ["/a/שלום  ", 40, ["/a/שלום  "]],
      ["אב (גד", 4, ["א", "ב (ג", "ד"]],
      // A vowel mark on the last letter of a right-to-left word ends the line when a letter or
      // sign a reader keeps in place follows.
      ["/a/كتابٌ.txt", 40, ["/a/كتابٌ", ".txt"]],
      ["/a/كتابٌ_ملف", 40, ["/a/كتابٌ_ملف"]],
    ];
    for (const [text, max, lines] of cases) {
      const got = wrapLines(text, width, max, "exact");
      expect(got, text).toEqual(lines);
      expect(got.join("")).toBe(text);
    }
    expect(wrapLines("one two three", width, 8, "words")).toEqual(["one two ", "three"]);
    // The marks ending a line are given back at the start of the next one, an empty one if need be.
    const marked = withRoomForMarks(["/a/كتابٌ", "/b/שָׁ"]);
    expect(marked).toEqual(["/a/كتابٌ", "/b/שָׁ", ""]);
    expect(marksCarried(marked)).toEqual(["ٌ", "\u05b8\u05c1"]);
    expect(withRoomForMarks(["/a/كتابٌ/b"])).toEqual(["/a/كتابٌ/b"]);
  });

  it("lays right-to-left words out from the right, keeping folder names and extensions in place", () => {
    const cases: [string, [string, boolean][]][] = [
      ["/a/مجلد/ملف.txt", [["/a/", false], ["مجلد", true], ["/", false], ["ملف", true], [".txt", false]]],
      ["שלום עולם", [["שלום עולם", true]]],
      ["x (מסמך) 2", [["x (", false], ["מסמך", true], [") 2", false]]],
      ["שלום-עולם, גרסה 2", [["שלום", true], ["-", false], ["עולם", true], [", ", false], ["גרסה", true], [" 2", false]]],
    ];
    for (const [line, pieces] of cases) expect(visualPieces(line).map((p) => [p.text, p.rtl]), line).toEqual(pieces);
  });
});
