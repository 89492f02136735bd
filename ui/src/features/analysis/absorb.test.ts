import { afterEach, describe, expect, it, vi } from "vitest";
import type { DuplicateGroup } from "../../shared/records";
import { group } from "../../test_support/groups";
import { readAnswer, readBatch, type StreamedGroup } from "./absorb";

// Texts laid out as the program writes them (JSON.stringify gives the same for these records).
const batch = (groups: DuplicateGroup[]) => JSON.stringify(groups);
const answer = (groups: DuplicateGroup[], skipped: string[] = []) => JSON.stringify({ groups, skipped_files: skipped });
const always = () => true;

// Names that hold what the reader looks for: quotes, braces and the boundary itself.
const tricky = (id: string): DuplicateGroup => {
  const g = group(id, [5, 5], `/t/]},{"id":"${id}`);
  g.group_name = ']},{"id":"9"}]},';
  return g;
};

describe("readBatch and readAnswer", () => {
  afterEach(() => vi.restoreAllMocks());

  it("reuses every streamed group the answer repeats and parses the rest, in the answer's order", async () => {
    const streamed = new Map<string, StreamedGroup>();
    const first = readBatch(batch([group("1", [1, 1]), tricky("2"), group("3", [3, 3])]), streamed);
    expect(first.map((g) => g.id)).toEqual(["1", "2", "3"]);
    expect([...streamed.keys()]).toEqual(["1", "2", "3"]);

    // A batch of an older scan with a reused id but other content: the answer's content wins.
    readBatch(batch([group("3", [7, 7])]), streamed);
    const fresh3 = group("3", [3, 3]);
    const result = await readAnswer(answer([tricky("2"), fresh3, group("4", [4, 4, 4]), group("1", [1, 1])], ["/t/x\"y"]), streamed, always);
    expect(result).toEqual({ groups: [tricky("2"), fresh3, group("4", [4, 4, 4]), group("1", [1, 1])], skipped_files: ['/t/x"y'] });
    expect(result!.groups![0]).toBe(first[1]);
    expect(result!.groups![3]).toBe(first[0]);
    expect(result!.groups![1]).not.toBe(first[2]);
  });

  it.each([
    ["an empty answer", answer([]), { groups: [], skipped_files: [] }],
    ["an answer without lists", "{}", {}],
    ["an answer of another layout", '{ "groups": [], "skipped_files": ["/a"] }', { groups: [], skipped_files: ["/a"] }],
  ])("reads %s whole", async (_, text, expected) => {
    expect(await readAnswer(text, new Map(), always)).toEqual(expected);
  });

  it("yields between slices and stops when the scan is no longer current", async () => {
    vi.useFakeTimers();
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 5));
    const groups = Array.from({ length: 50 }, (_, i) => group(String(i + 1), [i + 1, i + 1]));
    let alive = true;
    const reading = readAnswer(answer(groups), new Map(), () => alive);
    await vi.advanceTimersByTimeAsync(0);
    alive = false;
    await vi.runAllTimersAsync();
    expect(await reading).toBeNull();
    vi.useRealTimers();
  });
});
