// Taking in large scan results without holding the page: batch texts and the answer are read in
// slices that leave frames between them, and the answer reuses the groups already streamed when
// its text proves them equal.
//
// Both read JSON texts as the program writes them: a list of groups is "[g,g,...]" and an answer
// is {"groups":[g,g,...],"skipped_files":[...]}, with no white space and each group an object whose
// first key is "id" and whose last field is its list of files. In such a text the characters
// ]},{"id":" occur only where one group ends and the next begins: a raw quote right after "{"
// cannot lie inside a string (quotes in strings are escaped), so "{" opens an object keyed "id",
// and only a group, not a file, ends in "]}". A text of another shape is read whole instead.
import type { DuplicateGroup, ScanResult } from "../../shared/records";

/** Longest stretch of work between two yields to the page's frames. */
export const SLICE_MS = 12;

const BOUNDARY = ']},{"id":"';
const GROUP_START = '{"id":"';
const ANSWER_HEAD = '{"groups":[';
const ANSWER_TAIL = '],"skipped_files":[';

/** Measures work against SLICE_MS and yields to the page (a timer task) when a slice is used up. */
export class Slicer {
  private start = performance.now();

  /** Yields when the slice is spent; resolves to `alive()` afterwards (false: stop the work). */
  async pause(alive: () => boolean): Promise<boolean> {
    if (performance.now() - this.start < SLICE_MS) return alive();
    await new Promise((resolve) => setTimeout(resolve, 0));
    this.start = performance.now();
    return alive();
  }
}

/** A group read from a batch, with its exact JSON text, kept until the answer comes. */
export interface StreamedGroup {
  text: string;
  group: DuplicateGroup;
}

/**
 * Reads one "duplicates-batch" payload: its groups, and each group's own text into `streamed`
 * under its id (a later batch with the same id replaces it; the answer checks the text anyway).
 */
export function readBatch(text: string, streamed: Map<string, StreamedGroup>): DuplicateGroup[] {
  const groups = JSON.parse(text) as DuplicateGroup[];
  if (!Array.isArray(groups) || groups.length === 0 || text[0] !== "[") return Array.isArray(groups) ? groups : [];
  const pieces: string[] = [];
  let at = 1;
  for (;;) {
    const cut = text.indexOf(BOUNDARY, at);
    if (cut === -1) break;
    pieces.push(text.slice(at, cut + 2));
    at = cut + 3;
  }
  pieces.push(text.slice(at, text.length - 1));
  if (pieces.length !== groups.length) return groups;
  groups.forEach((group, i) => {
    if (typeof group?.id === "string" && pieces[i]!.startsWith(`${GROUP_START}${group.id}"`)) streamed.set(group.id, { text: pieces[i]!, group });
  });
  return groups;
}

/**
 * Reads a `scan_duplicates` answer in slices. A group whose text equals a streamed group's text is
 * that group (the same object, so rows drawn already stay); any other group is parsed from its
 * own text. Resolves to null when `alive` turns false between slices.
 */
export async function readAnswer(text: string, streamed: Map<string, StreamedGroup>, alive: () => boolean): Promise<ScanResult | null> {
  const whole = () => JSON.parse(text) as ScanResult;
  const end = text.lastIndexOf(ANSWER_TAIL);
  if (!text.startsWith(ANSWER_HEAD) || !text.endsWith("]}") || end < ANSWER_HEAD.length) return whole();
  const skipped = JSON.parse(text.slice(end + ANSWER_TAIL.length - 1, text.length - 1)) as string[];
  const groups: DuplicateGroup[] = [];
  const slicer = new Slicer();
  let at = ANSWER_HEAD.length;
  while (at < end) {
    if (!text.startsWith(GROUP_START, at)) return whole();
    const idEnd = text.indexOf('"', at + GROUP_START.length);
    const known = streamed.get(text.slice(at + GROUP_START.length, idEnd));
    let next: number;
    if (known && text.startsWith(known.text, at) && (at + known.text.length === end || text[at + known.text.length] === ",")) {
      groups.push(known.group);
      next = at + known.text.length;
    } else {
      const cut = text.indexOf(BOUNDARY, at);
      next = cut === -1 || cut >= end ? end : cut + 2;
      let group: unknown;
      try {
        group = JSON.parse(text.slice(at, next));
      } catch {
        return whole();
      }
      // A piece that reads as one object is exactly the value that starts here.
      if (group === null || typeof group !== "object" || Array.isArray(group)) return whole();
      groups.push(group as DuplicateGroup);
    }
    at = next + 1;
    if (!(await slicer.pause(alive))) return null;
  }
  return { groups, skipped_files: skipped };
}
