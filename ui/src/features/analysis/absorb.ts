// Taking in large scan results without holding the page: batch texts and the answer are read in
// slices that leave frames between them, and an answer in pieces takes the groups it refers to
// straight from the batches they were read from.
//
// Both read JSON texts as the program writes them: a list of groups is "[g,g,...]" and an answer
// is {"groups":[g,g,...],"skipped_files":[...]}, with no white space; each group is read on its
// own (group_reader.ts). A text of another shape is read whole instead.
import type { PiecedAnswer } from "../../platform/channel";
import type { DuplicateGroup, ScanResult } from "../../shared/records";
import { GroupReader } from "./group_reader";

/**
 * Longest stretch of work between two yields to the page's frames. A command sent meanwhile waits
 * for the page thread twice (its call, then its answer), each time behind a slice and a frame: 30
 * ms slices left small commands 150-200 ms from their answers while a burst was read, 15 ms ones
 * 75-140 ms, and the list came no later. Shorter slices (10 ms) made the list later again.
 */
export const SLICE_MS = 15;

const ANSWER_HEAD = '{"groups":[';
const ANSWER_TAIL = '],"skipped_files":[';

/** The longest a spent slice waits for a frame (a hidden page draws none). */
const FRAME_WAIT_MS = 50;

/**
 * Resolves after the page's next frame, or after FRAME_WAIT_MS if none comes. A timer task alone
 * is not enough: while the program's scripts keep arriving, a chain of timer tasks left the page
 * drawing one frame in 200 ms.
 */
function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    // Where there are no frames at all, a timer task.
    const frames = typeof requestAnimationFrame === "function";
    const timer = setTimeout(go, frames ? FRAME_WAIT_MS : 0);
    if (frames) requestAnimationFrame(() => setTimeout(go, 0));
  });
}

/** Measures work against SLICE_MS and yields to the page's next frame when a slice is used up. */
export class Slicer {
  private start = performance.now();

  /** Yields when the slice is spent; resolves to `alive()` afterwards (false: stop the work). */
  async pause(alive: () => boolean): Promise<boolean> {
    if (performance.now() - this.start < SLICE_MS) return alive();
    await nextFrame();
    this.start = performance.now();
    return alive();
  }
}

/**
 * The groups of one "duplicates-batch" payload and where each one's text lies in it (UTF-16
 * indices, the end exclusive); no places when the payload is not laid out as the program writes
 * batches. The payload's text itself need not be kept.
 */
export interface ReadBatch {
  groups: DuplicateGroup[];
  starts: number[] | null;
  ends: number[] | null;
}

/** Reads one "duplicates-batch" payload. */
export function readBatch(text: string): ReadBatch {
  return readPlaced(text) ?? readWhole(text);
}

// A batch laid out as the program writes it, group by group; null when it is not.
function readPlaced(text: string): ReadBatch | null {
  const limit = text.length - 1;
  if (limit < 2 || text[0] !== "[" || text[limit] !== "]") return null;
  const reader = new GroupReader(text);
  const groups: DuplicateGroup[] = [];
  const starts: number[] = [];
  const ends: number[] = [];
  for (let at = 1; ; at = reader.end + 1) {
    const group = reader.read(at, limit);
    if (!group) return null;
    groups.push(group);
    starts.push(at);
    ends.push(reader.end);
    if (reader.end === limit) return { groups, starts, ends };
  }
}

// Any other payload: a list of groups without places.
function readWhole(text: string): ReadBatch {
  const parsed = JSON.parse(text) as unknown;
  return { groups: Array.isArray(parsed) ? (parsed as DuplicateGroup[]) : [], starts: null, ends: null };
}

// The index of `value` in the ascending list, or -1.
function indexOf(sorted: number[], value: number): number {
  let low = 0;
  let high = sorted.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    const at = sorted[mid]!;
    if (at === value) return mid;
    if (at < value) low = mid + 1;
    else high = mid - 1;
  }
  return -1;
}

/** The groups whose texts, with the commas between them, are exactly [start, start + length) of the batch; null otherwise. */
export function groupsAt(batch: ReadBatch, start: number, length: number): DuplicateGroup[] | null {
  if (!batch.starts || !batch.ends) return null;
  const first = indexOf(batch.starts, start);
  const last = indexOf(batch.ends, start + length);
  if (first === -1 || last < first) return null;
  return batch.groups.slice(first, last + 1);
}

/** The kept batches an answer's pieces refer to, by kept number; read on demand. Null: not kept. */
export type KeptLookup = (kept: number) => ReadBatch | null;

/**
 * An answer from its pieces, without joining the texts they refer to: each reference stands in
 * the literal texts as its index (a number), the literal texts (the frame, commas, and every group
 * that changed since its batch was sent) are read as JSON, and each number in the group list
 * becomes the groups of its reference, the very objects read from its batch. Null when a piece
 * does not map onto whole groups in the group list, or when `alive` turns false (then `alive`
 * tells which).
 */
async function readPieces(pieces: PiecedAnswer["pieces"], lookup: KeptLookup, alive: () => boolean): Promise<ScanResult | null> {
  const slicer = new Slicer();
  const texts: string[] = [];
  const references: [number, number, number][] = [];
  for (const piece of pieces) {
    if (typeof piece === "string") {
      texts.push(piece);
    } else {
      texts.push(` ${references.length} `);
      references.push(piece);
    }
  }
  let frame: unknown;
  try {
    frame = JSON.parse(texts.join(""));
  } catch {
    return null;
  }
  const { groups: listed, skipped_files: skipped } = (frame ?? {}) as ScanResult;
  if (!Array.isArray(listed) || !Array.isArray(skipped)) return null;
  const groups: DuplicateGroup[] = [];
  let next = 0;
  for (const item of listed as unknown[]) {
    if (typeof item !== "number") {
      if (item === null || typeof item !== "object" || Array.isArray(item)) return null;
      groups.push(item as DuplicateGroup);
      continue;
    }
    // Every reference once, in order, and nowhere but in the group list.
    if (item !== next) return null;
    const [kept, start, length] = references[next++]!;
    const batch = lookup(kept);
    const found = batch && groupsAt(batch, start, length);
    if (!found) return null;
    for (const group of found) groups.push(group);
    if (!(await slicer.pause(alive))) return null;
  }
  if (next !== references.length) return null;
  return { groups, skipped_files: skipped as string[] };
}

/** Reads an answer's JSON text in slices, group by group. */
async function readText(text: string, alive: () => boolean): Promise<ScanResult | null> {
  const whole = () => JSON.parse(text) as ScanResult;
  const end = text.lastIndexOf(ANSWER_TAIL);
  if (!text.startsWith(ANSWER_HEAD) || !text.endsWith("]}") || end < ANSWER_HEAD.length) return whole();
  const skipped = JSON.parse(text.slice(end + ANSWER_TAIL.length - 1, text.length - 1)) as string[];
  const groups: DuplicateGroup[] = [];
  const reader = new GroupReader(text);
  const slicer = new Slicer();
  for (let at = ANSWER_HEAD.length; ; at = reader.end + 1) {
    const group = reader.read(at, end);
    if (!group) return whole();
    groups.push(group);
    if (reader.end === end) return { groups, skipped_files: skipped };
    if (!(await slicer.pause(alive))) return null;
  }
}

/**
 * Lets the program forget an answer the page will not read: an answer in pieces holds the scan's
 * whole result in the program until its text is fetched or dropped.
 */
export function dropAnswer(answer: string | PiecedAnswer): void {
  if (typeof answer !== "string") answer.done();
}

/**
 * Reads a `scan_duplicates` answer in slices: its text, or its pieces, whose references become the
 * groups read from the kept batches (the same objects, so rows drawn already stay); pieces that do
 * not map onto them are given up for the whole text. Resolves to null when `alive` turns false
 * between slices (an answer in pieces is then let go as well).
 */
export async function readAnswer(answer: string | PiecedAnswer, lookup: KeptLookup, alive: () => boolean): Promise<ScanResult | null> {
  if (typeof answer === "string") return readText(answer, alive);
  const result = await readPieces(answer.pieces, lookup, alive);
  if (result || !alive()) dropAnswer(answer);
  if (!alive()) return null;
  return result ?? readText(await answer.whole(), alive);
}
