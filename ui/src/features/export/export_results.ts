// Runs one export: builds the report with progress, asks where to save it, writes it.
import type { DuplicateGroup } from "../../shared/records";
import { csvLine, CSV_HEADER, fileEntries, isProgressPoint, pdfRow, type ExportFormat } from "./report";

export interface ExportProgress {
  open: boolean;
  progress: number;
  status: string;
  totalItems: number;
}

export const CLOSED_EXPORT: ExportProgress = { open: false, progress: 0, status: "", totalItems: 0 };
export const EXPORT_FAILURE_TEXT = "Failed to export the list.";

/** What an export needs from the outside; the platform's in the page, fakes in tests. */
export interface ExportPorts {
  save(options: { filters: { name: string; extensions: string[] }[]; defaultPath: string }): Promise<string | null>;
  writeTextFile(path: string, contents: string): Promise<void>;
  writeFile(path: string, data: Uint8Array): Promise<void>;
  buildPdf(rows: string[][]): Promise<Uint8Array>;
  sleep(ms: number): Promise<void>;
  report(progress: ExportProgress): void;
  setErrorText(text: string): void;
}

/**
 * Exports the groups as CSV or PDF. Does nothing for an empty list. A cancelled save dialog
 * writes nothing and shows nothing; any failure is logged and reported through `setErrorText`.
 * Never rejects.
 */
export async function exportResults(format: ExportFormat, groups: DuplicateGroup[], ports: ExportPorts): Promise<void> {
  if (groups.length === 0) return;
  const entries = fileEntries(groups);
  const totalItems = entries.length;
  const label = format.toUpperCase();
  let state: ExportProgress = { open: true, progress: 0, status: `Preparing ${label} Export...`, totalItems };
  const show = (patch: Partial<ExportProgress>) => {
    state = { ...state, ...patch };
    ports.report(state);
  };
  show({});
  let written = false;
  try {
    await ports.sleep(300);
    const parts: string[] = format === "csv" ? [CSV_HEADER] : [];
    const rows: string[][] = [];
    for (let k = 1; k <= totalItems; k++) {
      const entry = entries[k - 1]!;
      if (format === "csv") parts.push(csvLine(entry));
      else rows.push(pdfRow(entry));
      if (isProgressPoint(k, totalItems)) {
        show({
          progress: (k / totalItems) * 100,
          status: format === "csv" ? `Generating CSV: ${k} of ${totalItems} items...` : `Preparing PDF: ${k} of ${totalItems} items...`,
        });
        await ports.sleep(1);
      }
    }
    if (format === "csv") {
      const text = parts.join("\n");
      show({ status: "Saving File..." });
      const path = await ports.save({ filters: [{ name: "CSV Documents", extensions: ["csv"] }], defaultPath: "duplicate_report.csv" });
      if (path) {
        await ports.writeTextFile(path, text);
        written = true;
      }
    } else {
      show({ status: "Building PDF Table (This may take a moment)..." });
      await ports.sleep(100);
      const bytes = await ports.buildPdf(rows);
      const path = await ports.save({ filters: [{ name: "PDF Documents", extensions: ["pdf"] }], defaultPath: "duplicate_report.pdf" });
      if (path) {
        show({ status: "Finalizing PDF File..." });
        await ports.writeFile(path, bytes);
        written = true;
      }
    }
  } catch (error) {
    console.error("Export error:", error);
    ports.setErrorText(EXPORT_FAILURE_TEXT);
  }
  if (written) {
    show({ progress: 100, status: "Export Complete!" });
    await ports.sleep(800);
  }
  ports.report({ ...state, open: false });
}
