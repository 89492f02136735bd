// Where the report's embedded fonts come from: TrueType files of the Debian packages
// fonts-dejavu-core, fonts-droid-fallback and fonts-symbola (deps/debian-packages.txt). The page
// build copies them into the pages under "/fonts/", by the names the report asks for.
import { existsSync, readFileSync } from "node:fs";
import { FONT_FILES } from "../src/features/export/pdf_fonts.ts";

export const REPORT_FONT_SOURCES: Record<string, string> = {
  [FONT_FILES.dejavu]: "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  [FONT_FILES.droid]: "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
  [FONT_FILES.symbola]: "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
};

/** The bytes of one report font by its page name; throws naming the package's file when it is missing. */
export function readReportFont(file: string): Buffer {
  const source = REPORT_FONT_SOURCES[file];
  if (!source || !existsSync(source)) throw new Error(`report font ${file}: ${source ?? "unknown"} is missing (scripts/setup.sh installs it)`);
  return readFileSync(source);
}
