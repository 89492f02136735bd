import { useCallback, useEffect, useState } from "react";
import { listen } from "../../platform/channel";
import { open } from "../../platform/dialog";
import { mkdir } from "../../platform/fs";
import { desktopDir, join } from "../../platform/path";
import { MAIN_WINDOW_LABEL } from "../../platform/window";
import type { Marks } from "../../shared/marks";
import { cancelAction, deleteFiles, getPathInfo, moveFilesToFolder, permanentlyDeleteFiles } from "../../shared/backend";
import type { ActionProgress, ActionResult, DuplicateGroup } from "../../shared/records";
import {
  STARTING_PROGRESS,
  actionFailureText,
  collectWork,
  failureSummary,
  marksWithout,
  removeHandled,
  succeededIds,
  type ActionMode,
  type ProgressData,
} from "./file_actions";

export interface FileActionInputs {
  duplicateGroups: DuplicateGroup[];
  setDuplicateGroups: (groups: DuplicateGroup[]) => void;
  selectedFiles: Marks;
  setSelectedFiles: (marks: Marks) => void;
  setErrorText: (text: string) => void;
  /** The marked files that the list shows. */
  markedCount: number;
}

/** The folder a move goes to unless the user picks another: "Duplicate Files" on the desktop. */
export const DEFAULT_MOVE_FOLDER = "Duplicate Files";

/** The file-action state of the page: menu choice, target folder, dialogs and the running action. */
export function useFileActions({ duplicateGroups, setDuplicateGroups, selectedFiles, setSelectedFiles, setErrorText, markedCount }: FileActionInputs) {
  const [actionMode, setActionMode] = useState<ActionMode>("trash");
  const [moveTarget, setMoveTarget] = useState("");
  const [progressData, setProgressData] = useState<ProgressData | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [progressOpen, setProgressOpen] = useState(false);

  useEffect(() => {
    let live = true;
    desktopDir()
      .then((desktop) => join(desktop, DEFAULT_MOVE_FOLDER))
      .then((target) => {
        if (live) setMoveTarget(target);
      })
      .catch((error: unknown) => console.error("Failed to get desktop dir", error));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let live = true;
    listen<ActionProgress>(
      "action-progress",
      (p) => setProgressData((previous) => ({ progress: p.progress, current_file: p.current_file, action: p.action, cancelling: previous?.cancelling ?? false })),
      { target: MAIN_WINDOW_LABEL },
    )
      .then((stop) => {
        if (live) unlisten = stop;
        else stop();
      })
      .catch((error: unknown) => console.error("Failed to listen to action progress:", error));
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  const openActionConfirm = useCallback(
    (mode: ActionMode) => {
      if (markedCount === 0) return;
      setActionMode(mode);
      setConfirmOpen(true);
    },
    [markedCount],
  );

  const browseMoveTarget = useCallback(async () => {
    try {
      const picked = await open({ directory: true, multiple: false, title: "Select Destination Folder" });
      if (typeof picked === "string") setMoveTarget(picked);
    } catch (error) {
      console.error("Failed to pick a folder:", error);
    }
  }, []);

  const runFileAction = useCallback(async () => {
    setConfirmOpen(false);
    const work = collectWork(duplicateGroups, selectedFiles);
    setProgressData({ ...STARTING_PROGRESS });
    setProgressOpen(true);
    try {
      let result: ActionResult;
      if (actionMode === "trash") result = await deleteFiles(work.paths);
      else if (actionMode === "permanent") result = await permanentlyDeleteFiles(work.paths);
      else {
        if ((await getPathInfo(moveTarget)) === null) await mkdir(moveTarget, { recursive: true });
        result = await moveFilesToFolder(work.paths, moveTarget);
      }
      setProgressOpen(false);
      const handled = succeededIds(result.successful ?? [], work.idByPath);
      setDuplicateGroups(removeHandled(duplicateGroups, handled));
      setSelectedFiles(marksWithout(selectedFiles, handled));
      setErrorText(failureSummary((result.failed ?? []).length));
    } catch (error) {
      console.error("Error performing file action:", error);
      setProgressOpen(false);
      setErrorText(actionFailureText(actionMode));
    }
  }, [actionMode, duplicateGroups, moveTarget, selectedFiles, setDuplicateGroups, setErrorText, setSelectedFiles]);

  const cancelFileAction = useCallback(async () => {
    setProgressData((previous) => (previous ? { ...previous, cancelling: true } : previous));
    try {
      await cancelAction();
    } catch (error) {
      console.error("Failed to cancel action", error);
    }
  }, []);

  return {
    actionMode,
    moveTarget,
    progressData,
    confirmOpen,
    progressOpen,
    openActionConfirm,
    closeActionConfirm: () => setConfirmOpen(false),
    browseMoveTarget,
    runFileAction,
    cancelFileAction,
  };
}
