import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DuplicateGroup } from "../../shared/records";
import { group } from "../../test_support/groups";
import { EXPORT_FAILURE_TEXT, exportResults, type ExportPorts, type ExportProgress } from "./export_results";
import { csvText, csvValue, pdfRow, fileEntries } from "./report";

describe("CSV report", () => {
  it("quotes every value, doubles inner quotes, keeps commas inside one value", () => {
    expect(csvValue('say "hi", twice')).toBe('"say ""hi"", twice"');
    expect(csvValue(1536)).toBe('"1536"');
  });

  it("writes the header and one line per file, joined by line feeds, without a final one or a BOM", () => {
    const g = group("1", [1536, 1536]);
    g.files[0]!.name = 'a "b".txt';
    g.files[0]!.full_path = "/d1/a,1";
    const text = csvText([g]);
    expect(text).toBe(
      [
        "Group ID,Filename,Path,Size,Match Percentage,Method",
        '"1","a ""b"".txt","/d1/a,1","1536","100%","Byte-by-Byte (SHA-256)"',
        '"1","f1","/d1/f1","1536","100%","Byte-by-Byte (SHA-256)"',
      ].join("\n"),
    );
    expect(text.endsWith("\n")).toBe(false);
    expect(text.charCodeAt(0)).not.toBe(0xfeff);
  });

  it("gives the PDF its formatted size, or formats the byte count when that is empty", () => {
    const g = group("4", [2048, 2048]);
    g.files[0]!.formatted_size = "2.00 KB";
    g.files[1]!.formatted_size = "";
    expect(fileEntries([g]).map(pdfRow).map((r) => r[3])).toEqual(["2.00 KB", "2 KB"]);
  });
});

class FakePorts implements ExportPorts {
  reports: ExportProgress[] = [];
  errors: string[] = [];
  written: { path: string; data: string | Uint8Array }[] = [];
  sleeps: number[] = [];
  savePath: string | null = "/out/report";
  saveOptions: unknown[] = [];
  failWrite = false;
  save = async (options: unknown) => {
    this.saveOptions.push(options);
    return this.savePath;
  };
  writeTextFile = async (path: string, data: string) => {
    if (this.failWrite) throw "disk full";
    this.written.push({ path, data });
  };
  writeFile = async (path: string, data: Uint8Array) => {
    this.written.push({ path, data });
  };
  buildPdf = async (rows: string[][]) => new Uint8Array([rows.length]);
  sleep = async (ms: number) => {
    this.sleeps.push(ms);
  };
  report = (p: ExportProgress) => this.reports.push(p);
  setErrorText = (t: string) => this.errors.push(t);
}

describe("exportResults", () => {
  let ports: FakePorts;
  const manyFiles = (n: number): DuplicateGroup[] => Array.from({ length: n / 2 }, (_, i) => group(String(i + 1), [1, 1]));

  beforeEach(() => {
    ports = new FakePorts();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it("does nothing for an empty list", async () => {
    await exportResults("csv", [], ports);
    expect(ports.reports).toEqual([]);
    expect(ports.saveOptions).toEqual([]);
  });

  it("updates the progress after entries 50, 100 and 120, then saves and completes", async () => {
    await exportResults("csv", manyFiles(120), ports);
    expect(ports.reports.map((r) => r.status)).toEqual([
      "Preparing CSV Export...",
      "Generating CSV: 50 of 120 items...",
      "Generating CSV: 100 of 120 items...",
      "Generating CSV: 120 of 120 items...",
      "Saving File...",
      "Export Complete!",
      "Export Complete!",
    ]);
    expect(ports.reports.slice(1, 4).map((r) => r.progress)).toEqual([(50 / 120) * 100, (100 / 120) * 100, 100]);
    expect(ports.reports.at(-1)).toMatchObject({ open: false });
    expect(ports.reports.slice(0, -1).every((r) => r.open && r.totalItems === 120)).toBe(true);
    expect(ports.sleeps).toEqual([300, 1, 1, 1, 800]);
    expect(ports.saveOptions).toEqual([{ filters: [{ name: "CSV Documents", extensions: ["csv"] }], defaultPath: "duplicate_report.csv" }]);
    expect(ports.written).toHaveLength(1);
    expect((ports.written[0]!.data as string).split("\n")).toHaveLength(121);
  });

  it("builds the PDF before the save dialog and writes its bytes", async () => {
    await exportResults("pdf", manyFiles(4), ports);
    expect(ports.reports.map((r) => r.status)).toEqual([
      "Preparing PDF Export...",
      "Preparing PDF: 4 of 4 items...",
      "Building PDF Table (This may take a moment)...",
      "Finalizing PDF File...",
      "Export Complete!",
      "Export Complete!",
    ]);
    expect(ports.saveOptions).toEqual([{ filters: [{ name: "PDF Documents", extensions: ["pdf"] }], defaultPath: "duplicate_report.pdf" }]);
    expect(ports.written).toEqual([{ path: "/out/report", data: new Uint8Array([4]) }]);
  });

  it("closes at once without a message or a file when the save dialog is cancelled", async () => {
    ports.savePath = null;
    await exportResults("csv", manyFiles(2), ports);
    expect(ports.written).toEqual([]);
    expect(ports.errors).toEqual([]);
    expect(ports.sleeps).not.toContain(800);
    expect(ports.reports.at(-1)).toMatchObject({ open: false });
  });

  it("reports a failed write with the fixed text and closes", async () => {
    ports.failWrite = true;
    await exportResults("csv", manyFiles(2), ports);
    expect(ports.errors).toEqual([EXPORT_FAILURE_TEXT]);
    expect(console.error).toHaveBeenCalledWith("Export error:", "disk full");
    expect(ports.reports.at(-1)).toMatchObject({ open: false });
    expect(ports.reports.some((r) => r.status === "Export Complete!")).toBe(false);
  });
});
