import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScanRequest } from "../../shared/backend";
import type { DuplicateGroup, ScanResult } from "../../shared/records";
import type { PiecedAnswer } from "../../platform/channel";
import { group, piecesOf } from "../../test_support/groups";
import { FLUSH_INTERVAL_MS, SCAN_ERROR_TEXT, ScanController, type ScanPort } from "./scan_controller";

// A stand-in for the program: it records subscriptions and hands out answers that the test
// resolves when it wants, so the order of events, timer and answer is under the test's control.
class FakeProgram implements ScanPort {
  handlers = new Map<string, Set<(payload: unknown, keep?: number) => void>>();
  textEvents = new Set<string>();
  /** The batch texts sent, by the number the page keeps each under. */
  kept = new Map<number, string>();
  calls: {
    request: ScanRequest;
    resolve: (r: ScanResult | Record<string, never>) => void;
    resolveInPieces: (r: ScanResult) => { whole: number; done: number };
    reject: (e: unknown) => void;
    subscribedBefore: string[];
  }[] = [];
  failListen = false;

  async listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
    if (this.failListen) throw "listen refused";
    const set = this.handlers.get(event) ?? new Set();
    this.handlers.set(event, set);
    const h = handler as (payload: unknown) => void;
    set.add(h);
    return () => set.delete(h);
  }

  async listenText(event: string, handler: (text: string, keep?: number) => void): Promise<() => void> {
    this.textEvents.add(event);
    return this.listen(event, handler);
  }

  // The program writes its JSON the way JSON.stringify does for these records: no white space,
  // keys in declaration order.
  // An answer in pieces refers to the kept batches that carry its groups unchanged.
  scan(request: ScanRequest): Promise<string | PiecedAnswer> {
    return new Promise((resolve, reject) =>
      this.calls.push({
        request,
        resolve: (result) => resolve(JSON.stringify(result)),
        resolveInPieces: (result) => {
          const seen = { whole: 0, done: 0 };
          resolve({
            pieces: piecesOf(result.groups ?? [], this.kept, result.skipped_files),
            whole: async () => (seen.whole++, JSON.stringify(result)),
            done: () => void seen.done++,
          });
          return seen;
        },
        reject,
        subscribedBefore: [...this.handlers].filter(([, s]) => s.size > 0).map(([e]) => e),
      }),
    );
  }

  emit(event: string, payload: unknown): void {
    if (!this.textEvents.has(event)) {
      for (const h of [...(this.handlers.get(event) ?? [])]) h(payload);
      return;
    }
    const text = JSON.stringify(payload);
    const keep = this.kept.size + 1;
    this.kept.set(keep, text);
    for (const h of [...(this.handlers.get(event) ?? [])]) h(text, keep);
  }

  subscriptionCount(): number {
    return [...this.handlers.values()].reduce((n, s) => n + s.size, 0);
  }
}

const REQUEST: ScanRequest = { paths: ["/t"], scanType: "deep", scanDepth: "all", allowedExtensions: [] };
const ids = (groups: DuplicateGroup[]) => groups.map((g) => g.id);

describe("ScanController", () => {
  let program: FakeProgram;
  let controller: ScanController;
  let errors: string[];

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    program = new FakeProgram();
    controller = new ScanController(program);
    errors = [];
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const start = async () => {
    const done = controller.startScan(REQUEST, (m) => errors.push(m));
    await vi.advanceTimersByTimeAsync(0);
    return { done };
  };

  it("subscribes to both events before calling the command, then streams and replaces with the answer", async () => {
    const { done } = await start();
    expect(program.calls).toHaveLength(1);
    expect(program.calls[0]!.subscribedBefore.sort()).toEqual(["duplicates-batch", "scan-progress"]);
    expect(controller.getSnapshot()).toMatchObject({ isScanning: true, scanProgress: 0, duplicateGroups: [] });

    program.emit("scan-progress", { progress: 37.46, current_file: "x" });
    program.emit("duplicates-batch", [group("1", [1, 1]), group("2", [2, 2])]);
    expect(controller.getSnapshot().scanProgress).toBe(37.46);
    expect(controller.getSnapshot().duplicateGroups).toEqual([]);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["1", "2"]);

    // A batch group whose id is listed already is not appended again; a new one is.
    program.emit("duplicates-batch", [group("2", [2, 2]), group("3", [3, 3])]);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["1", "2", "3"]);

    // A list replaced meanwhile (a file action) is the one checked: a group it no longer holds
    // is appended again.
    controller.setDuplicateGroups([group("2", [2, 2])]);
    program.emit("duplicates-batch", [group("1", [1, 1]), group("3", [3, 3])]);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["2", "1", "3"]);

    // Still buffered at the answer: dropped, the answer holds everything in its own order.
    program.emit("duplicates-batch", [group("4", [4, 4])]);
    program.calls[0]!.resolve({ groups: [group("3", [3, 3]), group("1", [1, 1])], skipped_files: ["/t/locked"] });
    await done;
    expect(controller.getSnapshot()).toMatchObject({ isScanning: false, skippedFiles: ["/t/locked"] });
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["3", "1"]);
    expect(program.subscriptionCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS * 3);
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["3", "1"]);
  });

  it("reads a burst in slices, appends it at the flush, and the answer in pieces keeps the read objects", async () => {
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 7));
    const { done } = await start();
    const all = Array.from({ length: 300 }, (_, i) => group(String(i + 1), [1, 1]));
    for (let i = 0; i < all.length; i += 10) program.emit("duplicates-batch", all.slice(i, i + 10));
    // Read between frames as they come, appended only when a flush is due.
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS - 10);
    expect(controller.getSnapshot().duplicateGroups).toEqual([]);
    await vi.advanceTimersByTimeAsync(10);
    const listed = controller.getSnapshot().duplicateGroups;
    expect(ids(listed)).toEqual(ids(all));

    // The answer repeats them, sorted otherwise, one changed: the list takes its order and keeps
    // the objects of the others; the program's whole text is let go.
    const changed = group("7", [1, 1, 1]);
    const answer = [...all].reverse().map((g) => (g.id === "7" ? changed : g));
    const seen = program.calls[0]!.resolveInPieces({ groups: answer, skipped_files: [] });
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    await done;
    const answered = controller.getSnapshot().duplicateGroups;
    expect(answered).toEqual(answer);
    expect(answered[0]).toBe(listed[299]);
    expect(answered[293]).not.toBe(listed[6]);
    expect(seen).toEqual({ whole: 0, done: 1 });
    expect(vi.getTimerCount()).toBe(0);
  });

  // Batch groups are looked up as they are read, the groups a flush appended being indexed first,
  // in slices; what counts is still the list the flush appends to, and only the list.
  it("checks a batch group against the list it is appended to, not against the buffer", async () => {
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 40)); // every slice spent at once
    const { done } = await start();
    const many = Array.from({ length: 1500 }, (_, i) => group(String(i + 1), [1, 1]));
    program.emit("duplicates-batch", many);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    expect(controller.getSnapshot().duplicateGroups).toHaveLength(1500);

    // The last group appended comes again: found, though 1,500 ids take more than one slice.
    program.emit("duplicates-batch", [group("1500", [1, 1]), group("x", [2, 2]), group("x", [2, 2])]);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    expect(ids(controller.getSnapshot().duplicateGroups.slice(1498))).toEqual(["1499", "1500", "x", "x"]);

    // Read while the list held "2", then the list is replaced without it before the flush.
    program.emit("duplicates-batch", [group("2", [1, 1]), group("3", [1, 1])]);
    await vi.advanceTimersByTimeAsync(10);
    controller.setDuplicateGroups([group("3", [1, 1])]);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["3", "2"]);

    program.calls[0]!.resolve({ groups: [], skipped_files: [] });
    await done;
  });

  it("an answer in pieces before the batches are read reads them then", async () => {
    const { done } = await start();
    program.emit("duplicates-batch", [group("1", [1, 1]), group("2", [2, 2])]);
    program.emit("duplicates-batch", [group("3", [3, 3])]);
    const seen = program.calls[0]!.resolveInPieces({ groups: [group("3", [3, 3]), group("1", [1, 1])], skipped_files: ["/s"] });
    await done;
    expect(controller.getSnapshot()).toMatchObject({ isScanning: false, skippedFiles: ["/s"] });
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["3", "1"]);
    expect(seen).toEqual({ whole: 0, done: 1 });
  });

  it("treats an answer without lists as empty lists", async () => {
    const { done } = await start();
    program.calls[0]!.resolve({});
    await done;
    expect(controller.getSnapshot()).toEqual({ isScanning: false, scanProgress: 0, duplicateGroups: [], skippedFiles: [] });
  });

  it("keeps what is listed on stop, drops the buffer and ignores the late answer", async () => {
    const { done } = await start();
    program.emit("duplicates-batch", [group("1", [1, 1])]);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    program.emit("duplicates-batch", [group("2", [2, 2])]);
    controller.stopScan();
    await done; // completes at the stop, not at the answer
    expect(controller.getSnapshot()).toMatchObject({ isScanning: false, scanProgress: 100 });
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["1"]);
    expect(program.subscriptionCount()).toBe(0);

    program.calls[0]!.resolve({ groups: [group("9", [9, 9])], skipped_files: ["/x"] });
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS * 2);
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["1"]);
    expect(controller.getSnapshot().skippedFiles).toEqual([]);
  });

  // An answer in pieces holds the scan's whole result in the program until the page fetches or
  // drops its text: one the page will not read must be dropped, or every stopped scan keeps its
  // result there for as long as the window is open.
  it("lets the program forget an answer in pieces that is not read to its end", async () => {
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 40)); // every slice spent at once
    const groups = Array.from({ length: 6 }, (_, i) => group(String(i + 1), [1, 1]));

    // It comes after a stop, after a reset, or once a newer scan runs.
    for (const end of [() => controller.stopScan(), () => controller.resetScan(), () => void start()]) {
      const { done } = await start();
      const call = program.calls.at(-1)!;
      program.emit("duplicates-batch", groups);
      end();
      await done;
      const seen = call.resolveInPieces({ groups, skipped_files: [] });
      await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
      expect(seen).toEqual({ whole: 0, done: 1 });
    }
    controller.resetScan();

    // It comes, and the scan stops while its pieces are read.
    const { done } = await start();
    const others = Array.from({ length: 6 }, (_, i) => group(String(i + 11), [1, 1]));
    for (const g of others) program.emit("duplicates-batch", [g]);
    const seen = program.calls.at(-1)!.resolveInPieces({ groups: others, skipped_files: [] });
    await vi.advanceTimersByTimeAsync(0);
    controller.stopScan();
    await done;
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    expect(seen).toEqual({ whole: 0, done: 1 });
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual([]);
  });

  it("stopped before the first flush lists nothing", async () => {
    await start();
    program.emit("duplicates-batch", [group("1", [1, 1])]);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS - 1);
    controller.stopScan();
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    expect(controller.getSnapshot().duplicateGroups).toEqual([]);
  });

  it("reset empties the state and a newer scan is untouched by the older one's end", async () => {
    const { done: first } = await start();
    program.emit("duplicates-batch", [group("1", [1, 1])]);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    controller.resetScan();
    await first;
    expect(controller.getSnapshot()).toEqual({ isScanning: false, scanProgress: 0, duplicateGroups: [], skippedFiles: [] });

    const { done: second } = await start();
    expect(program.subscriptionCount()).toBe(2);
    program.calls[0]!.resolve({ groups: [group("7", [7, 7])] });
    program.calls[0]!.reject("late failure"); // no effect after resolve, kept for symmetry
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.getSnapshot()).toMatchObject({ isScanning: true, duplicateGroups: [] });
    expect(errors).toEqual([]);
    program.calls[1]!.resolve({ groups: [group("5", [5, 5])] });
    await second;
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["5"]);
  });

  it("a second start ends the first: one timer and one pair of subscriptions at a time", async () => {
    const { done: first } = await start();
    const { done: second } = await start();
    await first;
    expect(program.subscriptionCount()).toBe(2);
    expect(vi.getTimerCount()).toBe(1);
    program.calls[1]!.resolve({ groups: [] });
    await second;
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a failed command keeps the list, reports the fixed text and logs the error", async () => {
    const { done } = await start();
    program.emit("duplicates-batch", [group("1", [1, 1])]);
    await vi.advanceTimersByTimeAsync(FLUSH_INTERVAL_MS);
    program.calls[0]!.reject("disk on fire");
    await done;
    expect(errors).toEqual([SCAN_ERROR_TEXT]);
    expect(console.error).toHaveBeenCalledWith("Scan error:", "disk on fire");
    expect(controller.getSnapshot()).toMatchObject({ isScanning: false });
    expect(ids(controller.getSnapshot().duplicateGroups)).toEqual(["1"]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a subscription that cannot be made fails the scan without calling the command", async () => {
    program.failListen = true;
    await controller.startScan(REQUEST, (m) => errors.push(m));
    expect(program.calls).toHaveLength(0);
    expect(errors).toEqual([SCAN_ERROR_TEXT]);
    expect(controller.getSnapshot().isScanning).toBe(false);
  });
});
