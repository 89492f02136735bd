// The report's contents, built from the listed groups: one line or row per file entry.
import { formatSize } from "../../shared/format_size";
import type { DuplicateGroup } from "../../shared/records";

export type ExportFormat = "csv" | "pdf";

export const CSV_HEADER = "Group ID,Filename,Path,Size,Match Percentage,Method";
export const PDF_HEAD = ["ID", "Filename", "Full Path", "Size", "Match %", "Method"];
export const PDF_TITLE = "Quillmoor Twinsift Report";

/** One CSV value: in double quotes, with inner quotes doubled (RFC 4180). */
export function csvValue(value: string | number): string {
  return `"${String(value).replace(/"/g, '""')}"`;
}

/** Number of progress updates is bounded: after each 50th entry and after the last one. */
export const PROGRESS_STEP = 50;

/** Whether the progress is shown again after entry `done` (1-based) of `total`. */
export function isProgressPoint(done: number, total: number): boolean {
  return done % PROGRESS_STEP === 0 || done === total;
}

export interface FileEntry {
  group: DuplicateGroup;
  file: DuplicateGroup["files"][number];
}

/** The report's entries: groups in list order, files in group order. */
export function fileEntries(groups: DuplicateGroup[]): FileEntry[] {
  return groups.flatMap((group) => group.files.map((file) => ({ group, file })));
}

/** One CSV line of an entry. */
export function csvLine({ group, file }: FileEntry): string {
  return [group.id, file.name, file.full_path, file.size, group.match_percentage, group.comparison_method].map(csvValue).join(",");
}

/** One PDF table row of an entry. */
export function pdfRow({ group, file }: FileEntry): string[] {
  return [group.id, file.name, file.full_path, file.formatted_size || formatSize(file.size), group.match_percentage, group.comparison_method];
}

/** The whole CSV text: header and lines joined by line feeds, no final line feed, no BOM. */
export function csvText(groups: DuplicateGroup[]): string {
  return [CSV_HEADER, ...fileEntries(groups).map(csvLine)].join("\n");
}
