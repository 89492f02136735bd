import { describe, expect, it } from "vitest";
import { defaultMarks } from "../../shared/marks";
import { group } from "../../test_support/groups";
import { actionFailureText, collectWork, confirmTexts, failureSummary, marksWithout, removeHandled, succeededIds } from "./file_actions";

describe("file actions", () => {
  const groups = [group("1", [3, 3, 3]), group("2", [7, 7])];

  it("sends the marked listed files in list order and ignores marks the list does not show", () => {
    const work = collectWork(groups, new Set(["/d2/f1", "/d1/f2", "/d1/f1", "/elsewhere/x"]));
    expect(work.paths).toEqual(["/d1/f1", "/d1/f2", "/d2/f1"]);
    expect(work.idByPath.get("/d2/f1")).toBe("/d2/f1");
  });

  it("removes the handled files; a group left with one file drops out", () => {
    const work = collectWork(groups, new Set(["/d1/f1", "/d1/f2", "/d2/f1"]));
    // Only the second file of group 1 and the copy of group 2 went; "/not/sent" is ignored.
    const handled = succeededIds(["/d1/f1", "/d2/f1", "/not/sent"], work.idByPath);
    expect([...handled]).toEqual(["/d1/f1", "/d2/f1"]);
    const next = removeHandled(groups, handled);
    expect(next.map((g) => [g.id, g.files.map((f) => f.id)])).toEqual([["1", ["/d1/f0", "/d1/f2"]]]);
    expect([...marksWithout(new Set(["/d1/f1", "/d1/f2", "/d2/f1"]), handled)]).toEqual(["/d1/f2"]);
    // The default marks then fall on the third file again.
    expect([...defaultMarks(next)]).toEqual(["/d1/f2"]);
  });

  it("keeps the list as it was when nothing succeeded", () => {
    expect(removeHandled(groups, new Set())).toEqual(groups);
    expect(removeHandled(groups, new Set())[0]).toBe(groups[0]);
  });

  it.each([
    [0, ""],
    [3, "Failed to process 3 file(s). They might be in use by another program."],
  ])("reports %d failures as %j", (n, text) => {
    expect(failureSummary(n)).toBe(text);
  });

  it.each([
    ["move", "Failed to move selected files."],
    ["trash", "Failed to delete selected files."],
    ["permanent", "Failed to delete selected files."],
  ] as const)("a whole %s failure reads %s", (mode, text) => {
    expect(actionFailureText(mode)).toBe(text);
  });

  it.each([
    ["permanent", "Trash", ["/delete.svg", "Permanent Delete?", "Delete 2 files (1.5 KB) permanently. This cannot be undone.", "Yes, Delete"]],
    ["move", "Trash", ["/folder.svg", "Move Files?", "Move 2 files (1.5 KB) to the selected folder.", "Yes, Move"]],
    ["trash", "Trash", ["/win-recycle.svg", "Move to Trash?", "Move 2 files (1.5 KB) to your system Trash.", "Yes, Move"]],
    ["trash", "Recycle Bin", ["/win-recycle.svg", "Move to Recycle Bin?", "Move 2 files (1.5 KB) to your system Recycle Bin.", "Yes, Move"]],
  ] as const)("confirm texts of %s with %s", (mode, bin, expected) => {
    const t = confirmTexts(mode, 2, "1.5 KB", bin);
    expect([t.icon, t.title, t.description, t.confirm]).toEqual(expected);
  });
});
