import { describe, expect, it } from "vitest";
import { buildPdf } from "./pdf";

const text = (bytes: Uint8Array) => new TextDecoder("latin1").decode(bytes);
const count = (haystack: string, needle: string) => haystack.split(needle).length - 1;

describe("PDF report", () => {
  it("runs a long table over several pages with the head row on each and the title on the first only", () => {
    const rows = Array.from({ length: 300 }, (_, i) => [String(i + 1), `file${i}.bin`, `/some/folder/file${i}.bin`, "1 KB", "100%", "Byte-by-Byte (SHA-256)"]);
    const pdf = text(buildPdf(rows, new Date(2026, 0, 2, 3, 4, 5)));
    expect(pdf.startsWith("%PDF-")).toBe(true);
    const pages = count(pdf, "/Type /Page\n");
    expect(pages).toBeGreaterThan(1);
    expect(count(pdf, "(Quillmoor Twinsift Report) Tj")).toBe(1);
    expect(count(pdf, "(Report generated on: ")).toBe(1);
    expect(count(pdf, "(Full Path) Tj")).toBe(pages);
    expect(pdf).toContain("/BaseFont /Helvetica");
    expect(pdf).toMatch(/\/MediaBox \[0 0 595\.2\d* 841\.8\d*\]/);
  });
});
