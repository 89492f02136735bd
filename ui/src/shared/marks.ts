// The marks on the analysis screen: which listed files the file actions will act on.
import type { DuplicateGroup, FileInfo } from "./records";

/** How far a check of the figures has walked, and for which state of the marks. */
interface Check {
  version: number;
  next: number;
  count: number;
  bytes: number;
}

/** What a step of the check found: more to walk, the figures stood, or it put right figures. */
export type CheckStep = "pending" | "confirmed" | "corrected";

// Groups walked between two questions whether the check may go on.
const CHECK_STRIDE = 256;

/**
 * The marked file ids, with the marked count and size over the list they are shown on.
 *
 * A click flips one id in place and moves the figures by the clicked file alone: with 100,000
 * groups, copying the set and walking every listed file on each click takes longer than a
 * frame. `version` counts the flips, so that a holder can tell one state of the marks from the
 * next. Replacing the marks (the defaults, an action's answer) makes a new object.
 *
 * An id can stand for more than one entry of a list (late batches of a stopped scan can repeat
 * a file), and every entry counts, so after a flip the figures are checked by a walk over the
 * list in steps (`check`) that can leave room for frames; a walk that ends on other figures
 * puts them right.
 */
export class Marks implements Iterable<string> {
  private ids: Set<string>;
  private flips = 0;
  // The figures of `list`: found by one walk over it, then moved by every flip.
  private list: DuplicateGroup[] | null = null;
  private count = 0;
  private bytes = 0;
  private unchecked = false;
  private checking: Check | null = null;

  constructor(ids: Iterable<string> = []) {
    this.ids = new Set(ids);
  }

  /** Marks of `ids` (taken, not copied) whose figures over `list` are already known. */
  static over(list: DuplicateGroup[], ids: Set<string>, figures: { count: number; bytes: number }): Marks {
    const marks = new Marks();
    marks.ids = ids;
    marks.list = list;
    marks.count = figures.count;
    marks.bytes = figures.bytes;
    return marks;
  }

  has(id: string): boolean {
    return this.ids.has(id);
  }

  get size(): number {
    return this.ids.size;
  }

  get version(): number {
    return this.flips;
  }

  [Symbol.iterator](): Iterator<string> {
    return this.ids.values();
  }

  /** Marks the file if it was not marked, else unmarks it; `file` is an entry of the list shown. */
  toggle(file: FileInfo): void {
    const marked = !this.ids.has(file.id);
    if (marked) this.ids.add(file.id);
    else this.ids.delete(file.id);
    this.flips += 1;
    if (this.list === null) return;
    const sign = marked ? 1 : -1;
    this.count += sign;
    this.bytes += sign * file.size;
    this.unchecked = true;
  }

  /**
   * The number of listed file entries that are marked and the sum of their sizes. Marks of files
   * that the list no longer shows (after a scan that found nothing, or once a group dropped out)
   * are not counted, so the count always agrees with what an action would act on.
   */
  totals(groups: DuplicateGroup[]): { count: number; size: number } {
    if (groups !== this.list) {
      const { count, size } = markedTotals(groups, this.ids);
      this.list = groups;
      this.count = count;
      this.bytes = size;
      this.unchecked = false;
      this.checking = null;
    }
    return { count: this.count, size: this.bytes };
  }

  /**
   * Walks on with the check of the figures since the last flip while `goOn()` answers true (it
   * is asked every few hundred groups). A flip meanwhile starts the walk again.
   */
  check(goOn: () => boolean): CheckStep {
    const list = this.list;
    if (!this.unchecked || list === null) return "confirmed";
    if (this.checking?.version !== this.flips) this.checking = { version: this.flips, next: 0, count: 0, bytes: 0 };
    const walk = this.checking;
    while (walk.next < list.length) {
      const end = Math.min(list.length, walk.next + CHECK_STRIDE);
      addMarked(list, walk.next, end, this.ids, walk);
      walk.next = end;
      if (walk.next < list.length && !goOn()) return "pending";
    }
    this.checking = null;
    this.unchecked = false;
    if (walk.count === this.count && walk.bytes === this.bytes) return "confirmed";
    this.count = walk.count;
    this.bytes = walk.bytes;
    return "corrected";
  }
}

/**
 * Finds the default marks of a list a stretch at a time, so that a list of 100,000 groups (about
 * 70 ms of set insertions) can be prepared between frames before it is shown. Once done, the
 * next `defaultMarks` of the same list takes the result instead of walking again.
 *
 * The figures are found here, where it is known what is marked: every entry but a group's first,
 * and a first one only when another entry has its id. At 100,000 groups a recount over every file
 * afterwards took longer than a frame.
 */
export class DefaultMarksBuilder {
  private readonly ids = new Set<string>();
  private readonly figures = { count: 0, bytes: 0 };
  // The walk over every group's other files, then the one over their first files.
  private next = 0;
  private firsts = false;

  constructor(private readonly groups: DuplicateGroup[]) {}

  /** Walks up to `count` more groups; true once the marks are found (and left for `defaultMarks`). */
  step(count: number): boolean {
    const { groups, ids, figures } = this;
    for (let budget = count; budget > 0; ) {
      const end = Math.min(groups.length, this.next + budget);
      for (let g = this.next; g < end; g++) {
        const files = groups[g]!.files;
        if (!this.firsts) {
          for (let i = 1; i < files.length; i++) {
            const file = files[i]!;
            ids.add(file.id);
            figures.count += 1;
            figures.bytes += file.size;
          }
          continue;
        }
        const first = files[0];
        if (first === undefined || !ids.has(first.id)) continue;
        figures.count += 1;
        figures.bytes += first.size;
      }
      budget -= end - this.next;
      this.next = end;
      if (end < groups.length) return false;
      if (this.firsts) {
        prepared.set(groups, this);
        return true;
      }
      this.firsts = true;
      this.next = 0;
    }
    return false;
  }

  marks(): Marks {
    return Marks.over(this.groups, this.ids, this.figures);
  }
}

// Lists whose default marks were found ahead; each is taken once (the marks change in place).
const prepared = new WeakMap<DuplicateGroup[], DefaultMarksBuilder>();

/** Every file of every group but the group's first, in list order (taken from a `DefaultMarksBuilder` that found them ahead). */
export function defaultMarks(groups: DuplicateGroup[]): Marks {
  const builder = prepared.get(groups) ?? new DefaultMarksBuilder(groups);
  builder.step(Infinity);
  prepared.delete(groups);
  return builder.marks();
}

/** The marked count and size of `groups` by one walk over every listed file. Pure. */
export function markedTotals(groups: DuplicateGroup[], marks: { has(id: string): boolean; readonly size: number }): { count: number; size: number } {
  const sum = { count: 0, bytes: 0 };
  if (marks.size > 0) addMarked(groups, 0, groups.length, marks, sum);
  return { count: sum.count, size: sum.bytes };
}

/** Adds the marked entries of groups `from` to `to` (not included) to `sum`. */
function addMarked(groups: DuplicateGroup[], from: number, to: number, marks: { has(id: string): boolean }, sum: { count: number; bytes: number }): void {
  for (let g = from; g < to; g++) {
    for (const file of groups[g]!.files) {
      if (!marks.has(file.id)) continue;
      sum.count += 1;
      sum.bytes += file.size;
    }
  }
}
