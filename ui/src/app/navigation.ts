// The screen state machine's checks: when Next is enabled and what it says when it refuses.
import type { ImportSource } from "../features/import/import_items";

export type Screen = "IMPORT" | "FILTER" | "ANALYSIS";

/** Whether the Next / Start Scan button is enabled. */
export function canProceed(screen: Screen, source: ImportSource | null, itemCount: number): boolean {
  if (screen === "FILTER") return true;
  if (screen !== "IMPORT" || source === null) return false;
  return source === "system" || itemCount > 0;
}

/** The refusal of Next on the import screen, or null when it may move on to "FILTER". */
export function importCheck(source: ImportSource | null, itemCount: number): string | null {
  if (source === null) return "Please select an import source first";
  if (source === "files" && itemCount < 2) return "At least 2 files are required for comparison";
  if (source === "folder" && itemCount === 0) return "Please select at least one folder to scan";
  return null;
}

/** The paths and depth a scan gets: the drive's mount point (always recursive) or the items. */
export function scanTarget(
  source: ImportSource | null,
  systemOption: string,
  fullPaths: string[],
  scanDepth: "all" | "top",
): { paths: string[]; depth: "all" | "top" } | null {
  if (source === "system") return systemOption === "" ? null : { paths: [systemOption], depth: "all" };
  return { paths: fullPaths, depth: scanDepth };
}
