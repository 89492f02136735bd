// The marks on the analysis screen: which listed files the file actions will act on.
import type { DuplicateGroup } from "./records";

/** Every file of every group but the group's first, in list order. Pure. */
export function defaultMarks(groups: DuplicateGroup[]): Set<string> {
  const marks = new Set<string>();
  for (const group of groups) for (const file of group.files.slice(1)) marks.add(file.id);
  return marks;
}

/** A copy of `marks` with `id` flipped. Pure. */
export function toggleMark(marks: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(marks);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/**
 * The number of listed file entries that are marked and the sum of their sizes, in one pass over
 * the list. Marks of files that the list no longer shows (after a scan that found nothing, or
 * once a group dropped out) are not counted, so the count always agrees with what an action
 * would act on. Pure.
 */
export function markedTotals(groups: DuplicateGroup[], marks: ReadonlySet<string>): { count: number; size: number } {
  let count = 0;
  let size = 0;
  if (marks.size === 0) return { count, size };
  for (const group of groups) {
    for (const file of group.files) {
      if (!marks.has(file.id)) continue;
      count += 1;
      size += file.size;
    }
  }
  return { count, size };
}
