// The file actions' pure parts: what to send, the texts per mode, and the list after the answer.
import { Marks } from "../../shared/marks";
import type { ActionProgress, DuplicateGroup } from "../../shared/records";

export type ActionMode = "trash" | "permanent" | "move";

/** The record the progress dialog shows; `cancelling` set once Cancel was pressed. */
export interface ProgressData extends ActionProgress {
  cancelling?: boolean;
}

export const STARTING_PROGRESS: ProgressData = { progress: 0, current_file: "Preparing...", action: "Starting..." };

export interface ActionWork {
  paths: string[];
  idByPath: Map<string, string>;
}

/** The full paths of the marked files that the list shows, in list order, with their ids. */
export function collectWork(groups: DuplicateGroup[], marks: { has(id: string): boolean }): ActionWork {
  const paths: string[] = [];
  const idByPath = new Map<string, string>();
  for (const group of groups) {
    for (const file of group.files) {
      if (!marks.has(file.id)) continue;
      paths.push(file.full_path);
      idByPath.set(file.full_path, file.id);
    }
  }
  return { paths, idByPath };
}

/** The ids of the handled files; paths the page did not send are ignored. */
export function succeededIds(successful: string[], idByPath: Map<string, string>): Set<string> {
  const ids = new Set<string>();
  for (const path of successful) {
    const id = idByPath.get(path);
    if (id !== undefined) ids.add(id);
  }
  return ids;
}

/** The groups without the handled files; a group left with one file or none drops out. */
export function removeHandled(groups: DuplicateGroup[], handled: ReadonlySet<string>): DuplicateGroup[] {
  const result: DuplicateGroup[] = [];
  for (const group of groups) {
    const files = group.files.filter((f) => !handled.has(f.id));
    if (files.length > 1) result.push(files.length === group.files.length ? group : { ...group, files });
  }
  return result;
}

/** New marks: the old ones less the handled ids. */
export function marksWithout(marks: Iterable<string>, handled: ReadonlySet<string>): Marks {
  return new Marks([...marks].filter((id) => !handled.has(id)));
}

/** The footer text after an answer: the failure count, or empty when all went well. */
export function failureSummary(failedCount: number): string {
  return failedCount > 0 ? `Failed to process ${failedCount} file(s). They might be in use by another program.` : "";
}

/** The footer text when the whole action fails. */
export function actionFailureText(mode: ActionMode): string {
  return `Failed to ${mode === "move" ? "move" : "delete"} selected files.`;
}

export interface ModeTexts {
  icon: string;
  title: string;
  description: string;
  confirm: string;
}

/** The confirm dialog's texts for a mode; `bin` is the trash word of the platform. */
export function confirmTexts(mode: ActionMode, fileCount: number, totalSize: string, bin: string): ModeTexts {
  switch (mode) {
    case "permanent":
      return {
        icon: "/delete.svg",
        title: "Permanent Delete?",
        description: `Delete ${fileCount} files (${totalSize}) permanently. This cannot be undone.`,
        confirm: "Yes, Delete",
      };
    case "move":
      return { icon: "/folder.svg", title: "Move Files?", description: `Move ${fileCount} files (${totalSize}) to the selected folder.`, confirm: "Yes, Move" };
    default:
      return { icon: "/win-recycle.svg", title: `Move to ${bin}?`, description: `Move ${fileCount} files (${totalSize}) to your system ${bin}.`, confirm: "Yes, Move" };
  }
}
