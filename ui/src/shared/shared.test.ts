import { describe, expect, it } from "vitest";
import { extensionsForCategories, allFileTypes, FILE_CATEGORIES, type FileTypes } from "./file_categories";
import { formatSize } from "./format_size";
import { fallbackIconFor } from "./icons";
import { defaultMarks, markedTotals, toggleMark } from "./marks";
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

  it("counts and sums only listed files, ignoring marks the list no longer shows", () => {
    const marks = new Set(["/d1/f1", "/d2/f2", "/gone/x"]);
    expect(markedTotals(groups, marks)).toEqual({ count: 2, size: 15 });
  });

  it("toggles a copy and leaves the original alone", () => {
    const marks = new Set(["/d1/f1"]);
    const off = toggleMark(marks, "/d1/f1");
    const on = toggleMark(off, "/d1/f0");
    expect([...marks]).toEqual(["/d1/f1"]);
    expect([...off]).toEqual([]);
    expect([...on]).toEqual(["/d1/f0"]);
  });
});
