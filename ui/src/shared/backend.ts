// The one client of the program's commands. Each function resolves to the command's answer and
// rejects with its failure text.
import { invoke, invokeAnswer, type PiecedAnswer } from "../platform/channel";
import { MAIN_WINDOW_LABEL } from "../platform/window";
import type { ActionResult, PathInfo, ScanDepth, ScanType, SystemDrive, SystemIcon } from "./records";

export interface ScanRequest {
  paths: string[];
  scanType: ScanType;
  scanDepth: ScanDepth;
  allowedExtensions: string[];
}

/**
 * Resolves to the answer's JSON text (a `ScanResult`), or to its pieces that refer to the batches
 * the page was sent, which the scan state reads in slices.
 */
export const scanDuplicatesAnswer = (request: ScanRequest): Promise<string | PiecedAnswer> => invokeAnswer("scan_duplicates", { ...request });

/** Null when the path cannot be read. */
export const getPathInfo = (path: string): Promise<PathInfo | null> => invoke("get_path_info", { path });

export const getSystemDrives = (): Promise<SystemDrive[]> => invoke("get_system_drives");

/** Null when the system has no icon for the path. */
export const getSystemIcon = (path: string): Promise<SystemIcon | null> => invoke("get_system_icon", { path });

export const openUrl = async (url: string): Promise<void> => {
  await invoke("open_url", { url });
};

// The file commands also receive the calling window's label; the program does not read it.
export const deleteFiles = (files: string[]): Promise<ActionResult> => invoke("delete_files", { files, window: MAIN_WINDOW_LABEL });

export const permanentlyDeleteFiles = (files: string[]): Promise<ActionResult> =>
  invoke("permanently_delete_files", { files, window: MAIN_WINDOW_LABEL });

export const moveFilesToFolder = (files: string[], targetDir: string): Promise<ActionResult> =>
  invoke("move_files_to_folder", { files, targetDir, window: MAIN_WINDOW_LABEL });

export const cancelAction = async (): Promise<void> => {
  await invoke("cancel_action");
};
