import { afterEach, describe, expect, it, vi } from "vitest";
import type { PiecedAnswer } from "../../platform/channel";
import type { DuplicateGroup } from "../../shared/records";
import { group, piecesOf } from "../../test_support/groups";
import { readAnswer, readBatch, type ReadBatch } from "./absorb";

// Texts laid out as the program writes them (JSON.stringify gives the same for these records).
const batch = (groups: DuplicateGroup[]) => JSON.stringify(groups);
const answer = (groups: DuplicateGroup[], skipped: string[] = []) => JSON.stringify({ groups, skipped_files: skipped });
const always = () => true;

// Names that hold what the reader looks for: quotes, braces, the boundary itself, and characters
// of two UTF-16 units.
const tricky = (id: string): DuplicateGroup => {
  const g = group(id, [5, 5], `/t/]},{"id":"${id}🦊`);
  g.group_name = ']},{"id":"9"}]},é🦊';
  return g;
};

/** An answer in pieces whose whole text is `whole`; records whether it was fetched or dropped. */
function pieced(pieces: PiecedAnswer["pieces"], whole: string) {
  const seen = { whole: 0, done: 0 };
  const reply: PiecedAnswer = {
    pieces,
    whole: async () => {
      seen.whole++;
      return whole;
    },
    done: () => void seen.done++,
  };
  return { reply, seen };
}

describe("readBatch and readAnswer", () => {
  afterEach(() => vi.restoreAllMocks());

  const first = [group("1", [1, 1]), tricky("2"), group("3", [3, 3])];
  const second = [tricky("4"), group("5", [5, 5])];
  const texts = new Map([
    [6, batch(first)],
    [7, batch(second)],
  ]);

  it("takes the groups an answer in pieces refers to from their batches, and the rest from its texts", async () => {
    const read = new Map<number, ReadBatch>([...texts].map(([n, text]) => [n, readBatch(text)]));
    expect(read.get(6)!.groups.map((g) => g.id)).toEqual(["1", "2", "3"]);
    // Groups 1 and 2 as one reference, as the program merges neighbours; 3 changed since its batch.
    const fresh3 = group("3", [3, 3, 3]);
    const groups = [second[0]!, first[0]!, first[1]!, fresh3, second[1]!];
    const pieces = piecesOf(groups, texts, ['/t/x"y']);
    const [, , , r1, comma, r2] = pieces as [string, unknown, string, [number, number, number], string, [number, number, number]];
    expect(comma).toBe(",");
    pieces.splice(3, 3, [r1[0], r1[1], r2[1] + r2[2] - r1[1]]);
    const { reply, seen } = pieced(pieces, "never fetched");
    const result = await readAnswer(reply, (n) => read.get(n) ?? null, always);
    expect(result).toEqual({ groups, skipped_files: ['/t/x"y'] });
    expect(result!.groups![0]).toBe(read.get(7)!.groups[0]);
    expect(result!.groups![2]).toBe(read.get(6)!.groups[1]);
    expect(seen).toEqual({ whole: 0, done: 1 });
  });

  const whole = answer([group("8", [8, 8])], ["whole"]);
  const ref = (n: number, start: number, length: number): [number, number, number] => [n, start, length];
  const g1 = JSON.stringify(first[0]).length;
  it.each<[string, PiecedAnswer["pieces"]]>([
    ["a reference to a batch never kept", ['{"groups":[', ref(9, 1, g1), '],"skipped_files":[]}']],
    ["a reference that starts inside a group", ['{"groups":[', ref(6, 2, g1 - 1), '],"skipped_files":[]}']],
    ["a reference that ends inside a group", ['{"groups":[', ref(6, 1, g1 + 5), '],"skipped_files":[]}']],
    ["a reference beyond its batch", ['{"groups":[', ref(7, 1, 99999), '],"skipped_files":[]}']],
    ["a reference inside a text", ['{"groups":[{"id":"1","group_name":"', ref(6, 1, g1), '"}],"skipped_files":[]}']],
    ["a reference among the skipped files", ['{"groups":[],"skipped_files":[', ref(6, 1, g1), "]}"]],
    ["a reference inside a group", ['{"groups":[{"id":"1","files":[', ref(6, 1, g1), ']}],"skipped_files":[]}']],
    ["pieces that are no JSON", ['{"groups":[', ref(6, 1, g1), "]"]],
  ])("reads the whole text instead for %s", async (_, pieces) => {
    const read = new Map<number, ReadBatch>([...texts].map(([n, text]) => [n, readBatch(text)]));
    const { reply, seen } = pieced(pieces, whole);
    expect(await readAnswer(reply, (n) => read.get(n) ?? null, always)).toEqual(JSON.parse(whole));
    expect(seen).toEqual({ whole: 1, done: 0 });
  });

  it("places no group of a batch laid out otherwise", () => {
    expect(readBatch('[ {"id":"1","files":[]} ]')).toEqual({ groups: [{ id: "1", files: [] }], starts: null, ends: null });
    expect(readBatch('[{"id":"1","files":[]},{"id":"2","files":[]}]')).toMatchObject({ starts: [1, 23], ends: [22, 44] });
  });

  it.each([
    ["an empty answer", answer([]), { groups: [], skipped_files: [] }],
    ["an answer without lists", "{}", {}],
    ["an answer of another layout", '{ "groups": [], "skipped_files": ["/a"] }', { groups: [], skipped_files: ["/a"] }],
    ["an answer of groups", answer([tricky("1"), group("2", [2, 2])], ["/s"]), { groups: [tricky("1"), group("2", [2, 2])], skipped_files: ["/s"] }],
  ])("reads %s as text", async (_, text, expected) => {
    expect(await readAnswer(text, () => null, always)).toEqual(expected);
  });

  it("yields between slices and stops when the scan is no longer current", async () => {
    vi.useFakeTimers();
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 5));
    const groups = Array.from({ length: 50 }, (_, i) => group(String(i + 1), [i + 1, i + 1]));
    let alive = true;
    const reading = readAnswer(answer(groups), () => null, () => alive);
    await vi.advanceTimersByTimeAsync(0);
    alive = false;
    await vi.runAllTimersAsync();
    expect(await reading).toBeNull();
    vi.useRealTimers();
  });
});
