import { useCallback, useRef, useState, useSyncExternalStore } from "react";
import { listen, listenText } from "../../platform/channel";
import { scanDuplicatesAnswer } from "../../shared/backend";
import { extensionsForCategories, type FileTypes } from "../../shared/file_categories";
import type { DuplicateGroup, ScanDepth, ScanType, SelectionMode } from "../../shared/records";
import { ScanController } from "./scan_controller";

/** The scan state of the page: created once by the shell, given the current file-type choice. */
export function useDuplicateScan(fileTypes: FileTypes) {
  const [controller] = useState(
    () => new ScanController({ listen: (event, handler) => listen(event, handler), listenText: (event, handler) => listenText(event, handler), scan: scanDuplicatesAnswer }),
  );
  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const fileTypesRef = useRef(fileTypes);
  fileTypesRef.current = fileTypes;

  const startScan = useCallback(
    (paths: string[], scanType: ScanType, scanDepth: ScanDepth, selectionMode: SelectionMode, onError: (message: string) => void) =>
      controller.startScan(
        { paths, scanType, scanDepth, allowedExtensions: selectionMode === "custom" ? extensionsForCategories(fileTypesRef.current) : [] },
        onError,
      ),
    [controller],
  );

  return {
    ...state,
    setDuplicateGroups: controller.setDuplicateGroups as (groups: DuplicateGroup[]) => void,
    startScan,
    stopScan: controller.stopScan,
    resetScan: controller.resetScan,
  };
}
