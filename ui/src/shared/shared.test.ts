import { describe, expect, it } from "vitest";
import { extensionsForCategories, allFileTypes, FILE_CATEGORIES, type FileTypes } from "./file_categories";
import { formatSize } from "./format_size";
import { fallbackIconFor } from "./icons";
import { collectWork } from "../features/file_actions/file_actions";
import { DefaultMarksBuilder, Marks, defaultMarks, markedTotals } from "./marks";
import { group } from "../test_support/groups";
import { detectPlatform, trashWord } from "./user_agent";

describe("formatSize", () => {
  it.each([
    [0, "0 Bytes"],
    [Number.NaN, "0 Bytes"],
    [1, "1 Bytes"],
    [1023, "1023 Bytes"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024 KB"],
    [1048576, "1 MB"],
    [1073741824, "1 GB"],
    [1234567890, "1.15 GB"],
    [Math.pow(1024, 8) * 3, "3 YB"],
  ])("%d bytes -> %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it("rounds to the given places and treats negative places as none", () => {
    expect(formatSize(1300, 0)).toBe("1 KB");
    expect(formatSize(1300, -3)).toBe("1 KB");
    expect(formatSize(1300, 3)).toBe("1.27 KB");
  });
});

describe("extensionsForCategories", () => {
  const only = (...keys: string[]): FileTypes =>
    Object.fromEntries(FILE_CATEGORIES.map((c) => [c.key, keys.includes(c.key)])) as FileTypes;

  it("concatenates the lists of the categories that are on, in table order, keeping repeats", () => {
    const list = extensionsForCategories(only("image", "document"));
    expect(list).toHaveLength(107);
    expect(list.filter((e) => e === "eps")).toHaveLength(2);
    expect(list[0]).toBe("pdf");
    expect(list[51]).toBe("jpg");
  });

  it("gives nothing with every category off, and the whole table with every one on", () => {
    expect(extensionsForCategories(only())).toEqual([]);
    const all = extensionsForCategories(allFileTypes());
    expect(all).toHaveLength(404);
    expect(new Set(all).size).toBe(383);
  });

  it("keeps the category lengths the screen shows", () => {
    expect(FILE_CATEGORIES.map((c) => [c.key, c.extensions.length])).toEqual([
      ["document", 51], ["image", 56], ["video", 43], ["audio", 35], ["archive", 41],
      ["database", 30], ["executable", 37], ["email", 15], ["developer", 70], ["other", 26],
    ]);
  });
});

describe("fallbackIconFor", () => {
  it.each([
    ["README", false, "/file.svg"],
    ["backup.tar.gz", false, "/archive.svg"],
    ["Photo.JPG", false, "/png.svg"],
    ["report.pdf", false, "/pdf.svg"],
    ["setup.MSI", false, "/configure.svg"],
    ["pdf", false, "/pdf.svg"],
    ["notes.txt", false, "/file.svg"],
    ["archive.zip", true, "/folder.svg"],
    ["Documents", true, "/folder.svg"],
  ])("%s (folder %s) -> %s", (name, isFolder, icon) => {
    expect(fallbackIconFor(name, isFolder)).toBe(icon);
  });
});

describe("user agent", () => {
  const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";
  const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
  const WINDOWS = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
  it.each([
    [LINUX, "linux", "Recycle Bin"],
    [MAC, "macos", "Trash"],
    [WINDOWS, "windows", "Recycle Bin"],
  ])("%s", (ua, platform, bin) => {
    expect(detectPlatform(ua)).toBe(platform);
    expect(trashWord(ua)).toBe(bin);
  });
});

describe("marks", () => {
  const groups = [group("1", [10, 10]), group("2", [5, 5, 5])];

  it("marks all but the first file of each group", () => {
    expect([...defaultMarks(groups)]).toEqual(["/d1/f1", "/d2/f1", "/d2/f2"]);
  });

  // A first file whose id another entry has is marked too; an id listed twice counts twice.
  const firstMarked = group("4", [8, 8], "/x");
  firstMarked.files[0] = { ...firstMarked.files[0]!, id: "/d2/f1" };
  it.each([
    ["one entry per id", groups],
    ["ids listed twice", [...groups, group("3", [7, 7], "/d1")]],
    ["a first file marked through another entry", [...groups, firstMarked]],
    ["a group without files", [...groups, { ...group("5", []), files: [] }]],
  ])("gives the defaults with the figures of a full recount: %s", (_, list) => {
    const marks = defaultMarks(list);
    expect(marks.totals(list)).toEqual(markedTotals(list, new Set(marks)));
  });

  // Found ahead in steps of any size (a step can end within either walk or between them), the
  // marks are those found at once; they are taken once, so defaults asked again after a click are
  // the defaults, not the clicked marks.
  it.each([1, 2, 3, 4, 5, 1000])("finds the same defaults ahead in steps of %i groups, taken once", (stride) => {
    const list = [...groups, group("3", [7, 7], "/d1"), firstMarked, { ...group("5", []), files: [] }];
    const atOnce = defaultMarks(list);
    const expected = { ids: [...atOnce], totals: atOnce.totals(list) };
    const builder = new DefaultMarksBuilder(list);
    let steps = 1;
    while (!builder.step(stride)) steps++;
    expect(steps).toBe(Math.max(1, Math.ceil((2 * list.length) / stride)));
    const ahead = defaultMarks(list);
    expect({ ids: [...ahead], totals: ahead.totals(list) }).toEqual(expected);
    ahead.toggle(list[0]!.files[1]!);
    const again = defaultMarks(list);
    expect(again).not.toBe(ahead);
    expect({ ids: [...again], totals: again.totals(list) }).toEqual(expected);
  });

  it("counts and sums only listed files, ignoring marks the list no longer shows", () => {
    const marks = new Marks(["/d1/f1", "/d2/f2", "/gone/x"]);
    expect(markedTotals(groups, marks)).toEqual({ count: 2, size: 15 });
    expect(marks.totals(groups)).toEqual({ count: 2, size: 15 });
  });

  // A third group repeats the ids of the first under other sizes, as late batches of a stopped
  // scan can; every listed entry of a marked id counts.
  const repeated = [...groups, group("3", [7, 7], "/d1")];
  // Clicks as [group, file] of the list.
  it.each([
    ["the defaults, unmark and mark again", groups, () => defaultMarks(groups), [[1, 1], [0, 1], [1, 1], [0, 0]]],
    ["no marks, then a box and the same box", groups, () => new Marks(), [[1, 0], [1, 0], [1, 2]]],
    ["a mark the list does not show", groups, () => new Marks(["/gone/x"]), [[0, 0], [1, 2]]],
    ["an id listed twice", repeated, () => defaultMarks(repeated), [[2, 1], [0, 0], [0, 1]]],
  ] as const)("%s: after each click and its check the figures are a full recount", (_, list, initial, clicks) => {
    const marks = initial();
    const expected = new Set(marks);
    marks.totals(list);
    let version = marks.version;
    for (const [g, f] of clicks) {
      const file = list[g]!.files[f]!;
      marks.toggle(file);
      if (expected.has(file.id)) expected.delete(file.id);
      else expected.add(file.id);
      expect(marks.version).toBeGreaterThan(version);
      version = marks.version;
      expect(new Set(marks)).toEqual(expected);
      const recount = markedTotals(list, expected);
      const moved = marks.totals(list);
      // Only an id listed more than once needs the check to put the figures right.
      const repeats = list.flatMap((x) => x.files).filter((x) => x.id === file.id).length > 1;
      expect(marks.check(() => true)).toBe(repeats ? "corrected" : "confirmed");
      if (!repeats) expect(moved).toEqual(recount);
      expect(marks.totals(list)).toEqual(recount);
      // What the file actions collect is exactly the marked entries the list shows.
      expect(collectWork(list, marks).paths).toEqual(list.flatMap((x) => x.files.filter((y) => expected.has(y.id)).map((y) => y.full_path)));
    }
    // Another list is walked afresh.
    const fewer = list.slice(1);
    expect(marks.totals(fewer)).toEqual(markedTotals(fewer, expected));
  });

  it("a check cut short by a flip walks again from the start", () => {
    // Enough groups for the check to stop between strides; the last group repeats a file of the first.
    const list = [...Array.from({ length: 600 }, (_, i) => group(String(i), [1, 2])), group("x", [40, 50], "/d0")];
    const marks = defaultMarks(list);
    marks.totals(list);
    marks.toggle(list[0]!.files[1]!);
    expect(marks.check(() => false)).toBe("pending");
    marks.toggle(list[0]!.files[0]!);
    let steps = 0;
    let found;
    while ((found = marks.check(() => false)) === "pending") steps += 1;
    expect(steps).toBeGreaterThan(0);
    expect(found).toBe("corrected");
    expect(marks.totals(list)).toEqual(markedTotals(list, new Set(marks)));
    expect(marks.check(() => false)).toBe("confirmed");
  });
});
