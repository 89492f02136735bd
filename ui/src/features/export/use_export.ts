import { useCallback, useState } from "react";
import { save } from "../../platform/dialog";
import { writeFile, writeTextFile } from "../../platform/fs";
import type { DuplicateGroup } from "../../shared/records";
import { CLOSED_EXPORT, exportResults, type ExportProgress } from "./export_results";
import { buildPdf } from "./pdf";
import type { ExportFormat } from "./report";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The export state of the page: the chosen format and the progress dialog. */
export function useExport(duplicateGroups: DuplicateGroup[], setErrorText: (text: string) => void) {
  const [exportFormat, setExportFormat] = useState<ExportFormat>("csv");
  const [exportProgress, setExportProgress] = useState<ExportProgress>(CLOSED_EXPORT);

  const runExport = useCallback(
    (format?: ExportFormat) => {
      const chosen = format ?? exportFormat;
      setExportFormat(chosen);
      return exportResults(chosen, duplicateGroups, { save, writeTextFile, writeFile, buildPdf: (rows) => buildPdf(rows), sleep, report: setExportProgress, setErrorText });
    },
    [duplicateGroups, exportFormat, setErrorText],
  );

  return { exportFormat, exportProgress, exportResults: runExport };
}
