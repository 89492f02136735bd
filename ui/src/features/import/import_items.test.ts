import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PathInfo } from "../../shared/records";
import { itemsFromDrop, itemsFromPicks, looksLikeFolder, newItemId, overlayKindFor, sourceForDrop, type PathLookups } from "./import_items";

// Path look-ups answering from a table; a path marked "fail" makes get_path_info reject.
function lookups(info: Record<string, PathInfo | null | "fail">): PathLookups {
  return {
    basename: async (p) => p.split("/").pop() ?? "",
    dirname: async (p) => p.slice(0, p.lastIndexOf("/")) || "/",
    getPathInfo: async (p) => {
      const v = info[p];
      if (v === "fail") throw "stat failed";
      return v ?? null;
    },
  };
}

describe("import items", () => {
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["/home/u/Photos", "folder"],
    ["/home/u/README", "folder"],
    ["/home/u/a.txt", "files"],
    ["C:\\Users\\u\\Music", "folder"],
    ["C:\\Users\\u\\song.mp3", "files"],
  ] as const)("the overlay for %s shows %s", (path, kind) => {
    expect(overlayKindFor([path, "/other/x.txt"])).toBe(kind);
  });

  it("shows the files overlay when no path is known", () => {
    expect(overlayKindFor([])).toBe("files");
    expect(looksLikeFolder("/a/b.c/d")).toBe(true);
  });

  it("takes the drop's source from the first path; missing or failed information means files", async () => {
    const table = lookups({ "/dir": { is_dir: true, size: 0 }, "/file.txt": { is_dir: false, size: 3 }, "/bad": "fail" });
    expect(await sourceForDrop("/dir", table)).toBe("folder");
    expect(await sourceForDrop("/file.txt", table)).toBe("files");
    expect(await sourceForDrop("/missing", table)).toBe("files");
    expect(await sourceForDrop("/bad", table)).toBe("files");
  });

  it("builds dropped items in drop order, guessing the kind from the name without information", async () => {
    const table = lookups({ "/d/Photos": { is_dir: true, size: 1536 }, "/d/a.bin": { is_dir: false, size: 1024 }, "/d/gone.txt": "fail" });
    const items = await itemsFromDrop(["/d/Photos", "/d/a.bin", "/d/gone.txt", "/d/NoDot"], table);
    expect(items.map(({ id: _id, ...rest }) => rest)).toEqual([
      { name: "Photos", path: "/d", size: "1.5 KB", fullPath: "/d/Photos", isFolder: true },
      { name: "a.bin", path: "/d", size: "1 KB", fullPath: "/d/a.bin", isFolder: false },
      { name: "gone.txt", path: "/d", size: "--", fullPath: "/d/gone.txt", isFolder: false },
      { name: "NoDot", path: "/d", size: "--", fullPath: "/d/NoDot", isFolder: true },
    ]);
    expect(new Set(items.map((i) => i.id)).size).toBe(4);
    expect(console.error).toHaveBeenCalledTimes(1);
  });

  // Next to the time a double keeps about twelve bits of the fraction, so items made in one
  // millisecond can draw the same number: the ids stay apart all the same.
  it("gives items made in one millisecond with the same draw ids of their own", () => {
    vi.spyOn(Date, "now").mockReturnValue(1_765_000_000_000);
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    const ids = [newItemId(), newItemId(), newItemId()];
    expect(new Set(ids).size).toBe(3);
    for (const id of ids) expect(id >= 1_765_000_000_000 && id < 1_765_000_000_001).toBe(true);
  });

  it("marks missing information as Unknown for picked files and -- for a picked folder", async () => {
    const table = lookups({ "/f/one.txt": { is_dir: false, size: 0 }, "/f/bad.txt": "fail" });
    const files = await itemsFromPicks(["/f/one.txt", "/f/none.txt", "/f/bad.txt"], false, table);
    expect(files.map((i) => [i.name, i.size, i.isFolder])).toEqual([
      ["one.txt", "0 Bytes", false],
      ["none.txt", "Unknown", false],
      ["bad.txt", "Unknown", false],
    ]);
    const folders = await itemsFromPicks(["/f/sub"], true, table);
    expect(folders.map((i) => [i.name, i.size, i.isFolder])).toEqual([["sub", "--", true]]);
  });
});
