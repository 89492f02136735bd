import { describe, expect, it } from "vitest";
import { canProceed, importCheck, scanTarget } from "./navigation";

describe("Next on the import screen", () => {
  it.each([
    [null, 0, false, "Please select an import source first"],
    ["files", 0, false, "At least 2 files are required for comparison"],
    ["files", 1, true, "At least 2 files are required for comparison"],
    ["files", 2, true, null],
    ["folder", 0, false, "Please select at least one folder to scan"],
    ["folder", 1, true, null],
    ["system", 0, true, null],
  ] as const)("source %s with %d items: enabled %s, refusal %s", (source, count, enabled, refusal) => {
    expect(canProceed("IMPORT", source, count)).toBe(enabled);
    expect(importCheck(source, count)).toBe(refusal);
  });

  it("is always enabled on the configuration screen", () => {
    expect(canProceed("FILTER", null, 0)).toBe(true);
  });
});

describe("scan target", () => {
  it("scans a drive recursively even after a shallow folder choice", () => {
    expect(scanTarget("system", "/mnt/data", ["/ignored"], "top")).toEqual({ paths: ["/mnt/data"], depth: "all" });
  });
  it("refuses a drive scan without a drive", () => {
    expect(scanTarget("system", "", [], "all")).toBeNull();
  });
  it("takes the items' full paths in list order with the chosen depth", () => {
    expect(scanTarget("folder", "all", ["/b", "/a"], "top")).toEqual({ paths: ["/b", "/a"], depth: "top" });
  });
});
