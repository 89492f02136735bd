// The scan state behind the analysis screen: one current scan at a time, its groups streamed in
// bulk every 500 ms, replaced by the answer at the end. The back end cannot stop a scan, so a
// stopped, reset or replaced scan is only detached here and its late answer dropped.
//
// A scan can find 100,000 groups, which arrive as 10,000 batches in one burst, and an answer that
// refers to them. Batches are read as they come, in slices that leave frames between them (each
// text let go once read), a flush appends what has been read, and the answer takes the groups it
// refers to from the batches they were read from (absorb.ts).
import type { PiecedAnswer } from "../../platform/channel";
import type { ScanRequest } from "../../shared/backend";
import { DefaultMarksBuilder } from "../../shared/marks";
import type { DuplicateGroup, ScanProgress } from "../../shared/records";
import { Slicer, dropAnswer, readAnswer, readBatch, type ReadBatch } from "./absorb";

export interface ScanState {
  isScanning: boolean;
  scanProgress: number;
  duplicateGroups: DuplicateGroup[];
  skippedFiles: string[];
}

/** What a scan needs from the outside: the two event subscriptions and the command. */
export interface ScanPort {
  listen<T>(event: string, handler: (payload: T) => void): Promise<() => void>;
  /** Subscribes with the payloads' JSON texts, unparsed, and the number a delivery is kept under. */
  listenText(event: string, handler: (payloadText: string, keep?: number) => void): Promise<() => void>;
  /** Runs the scan; resolves to the answer's JSON text or its pieces. */
  scan(request: ScanRequest): Promise<string | PiecedAnswer>;
}

/** The flush period of streamed groups. */
export const FLUSH_INTERVAL_MS = 500;

export const SCAN_ERROR_TEXT = "An error occurred during scanning. See console.";

/** A batch as it came: its text until it is read, then what was read from it. */
interface Batch {
  text: string | null;
  read: ReadBatch | null;
}

// Groups whose default marks are found between two questions whether the slice is spent.
const DEFAULTS_STRIDE = 512;

/**
 * Finds the default marks of the answer's list in slices before it is shown, for the shell to
 * take: at 100,000 groups they took 70 ms in the task that drew the full list. (The file ids,
 * slices of the batches' texts, become strings of their own here, the first time they are hashed.)
 * False when `alive` turns false.
 */
async function prepareDefaults(groups: DuplicateGroup[], alive: () => boolean): Promise<boolean> {
  const builder = new DefaultMarksBuilder(groups);
  const slicer = new Slicer();
  while (!builder.step(DEFAULTS_STRIDE)) if (!(await slicer.pause(alive))) return false;
  return alive();
}

/** What a batch holds, read now if it was not yet; its text is let go. */
function take(batch: Batch): ReadBatch {
  if (!batch.read) {
    try {
      batch.read = readBatch(batch.text ?? "[]");
    } catch (error) {
      console.error("Malformed payload of event duplicates-batch:", error);
      batch.read = { groups: [], starts: null, ends: null };
    }
    batch.text = null;
  }
  return batch.read;
}

interface ScanRun {
  stopped: boolean;
  /** Batches in arrival order; those before `next` are read. */
  buffer: Batch[];
  next: number;
  /** Groups read and not appended yet, and those of them whose id the list did not hold when read. */
  fresh: DuplicateGroup[];
  unlisted: DuplicateGroup[];
  /**
   * The ids of the first `indexed` groups of `listedIn`, the list the last flush made. The groups
   * a flush appends are indexed by the reading, between frames, before it looks up another batch.
   */
  listed: Set<string>;
  listedIn: DuplicateGroup[] | null;
  indexed: number;
  /** The batches the program asked this page to keep, by number, for the answer's pieces. */
  kept: Map<number, Batch>;
  /** The buffer is being read. */
  reading: boolean;
  timer: ReturnType<typeof setInterval> | null;
  unsubscribers: (() => void)[];
  detached: () => void;
}

const INITIAL: ScanState = { isScanning: false, scanProgress: 0, duplicateGroups: [], skippedFiles: [] };

/** The reading state of a run with nothing buffered, read or indexed: at its start and once it is quiet. */
const noReading = (): Pick<ScanRun, "buffer" | "next" | "fresh" | "unlisted" | "listed" | "listedIn" | "indexed"> => ({
  buffer: [],
  next: 0,
  fresh: [],
  unlisted: [],
  listed: new Set(),
  listedIn: null,
  indexed: 0,
});

// Appended groups whose ids are indexed between two questions whether the slice is spent.
const INDEX_STRIDE = 1024;

/**
 * Holds the scan state and runs scans through `port`. Page thread only. `subscribe` and
 * `getSnapshot` follow the external-store contract, so React can read it directly.
 */
export class ScanController {
  private state: ScanState = INITIAL;
  private current: ScanRun | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly port: ScanPort) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): ScanState => this.state;

  private update(patch: Partial<ScanState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  /** Replaces the group list (after a file action). */
  setDuplicateGroups = (groups: DuplicateGroup[]): void => this.update({ duplicateGroups: groups });

  /** Ends the run's batches and flushes, and drops what was not appended yet. */
  private quiet(run: ScanRun): void {
    if (run.timer !== null) clearInterval(run.timer);
    run.timer = null;
    for (const unsubscribe of run.unsubscribers.splice(0)) unsubscribe();
    Object.assign(run, noReading());
  }

  /**
   * When the list is not the one the last flush made (the scan's start, a file action), indexes
   * it whole and looks up again the groups read since that flush: a batch group is appended only
   * when the list a flush appends to does not hold its id (the buffered groups are not checked
   * against each other).
   */
  private sync(run: ScanRun): ScanRun & { listedIn: DuplicateGroup[] } {
    const list = this.state.duplicateGroups;
    if (run.listedIn !== list) {
      const listed = new Set(list.map((g) => g.id));
      run.listed = listed;
      run.listedIn = list;
      run.indexed = list.length;
      run.unlisted = run.fresh.filter((g) => !listed.has(g.id));
    }
    return run as ScanRun & { listedIn: DuplicateGroup[] };
  }

  private detach(run: ScanRun): void {
    this.quiet(run);
    run.kept = new Map();
    if (this.current === run) this.current = null;
    run.detached();
  }

  /** Reads the buffered batches in slices, from the next task on, until none is left. */
  private async read(run: ScanRun): Promise<void> {
    if (run.reading) return;
    run.reading = true;
    const alive = () => this.current === run && run.timer !== null;
    try {
      await new Promise((resolve) => setTimeout(resolve, 0));
      const slicer = new Slicer();
      while (alive() && run.next < run.buffer.length) {
        const { listed, listedIn } = this.sync(run);
        if (run.indexed < listedIn.length) {
          // The ids of what the last flush appended, 100,000 of them at the end of a pairs scan.
          const end = Math.min(listedIn.length, run.indexed + INDEX_STRIDE);
          for (let i = run.indexed; i < end; i++) listed.add(listedIn[i]!.id);
          run.indexed = end;
        } else {
          for (const group of take(run.buffer[run.next++]!).groups) {
            run.fresh.push(group);
            if (!listed.has(group.id)) run.unlisted.push(group);
          }
          if (run.next === run.buffer.length) {
            run.buffer = [];
            run.next = 0;
          }
        }
        if (!(await slicer.pause(alive))) return;
      }
    } finally {
      run.reading = false;
    }
  }

  /**
   * Appends what has been read since the last flush and the list does not hold. The groups were
   * looked up as they were read: the lookups and the indexing of 20,000 groups took 15-45 ms of
   * the flush's task, on top of the list's render.
   */
  private flush(run: ScanRun): void {
    if (this.current !== run || run.fresh.length === 0) return;
    const { listedIn, unlisted } = this.sync(run);
    run.fresh = [];
    run.unlisted = [];
    if (unlisted.length === 0) return;
    run.listedIn = listedIn.concat(unlisted);
    this.update({ duplicateGroups: run.listedIn });
  }

  /**
   * Runs one scan; completes when it stops being current (its answer, its failure, a stop, a
   * reset or a newer scan). A failure is logged and reported through `onError`. Never rejects.
   */
  startScan = async (request: ScanRequest, onError: (message: string) => void): Promise<void> => {
    if (this.current) this.endCurrent();
    let detached!: () => void;
    const detachedPromise = new Promise<void>((resolve) => (detached = resolve));
    const run: ScanRun = { stopped: false, ...noReading(), kept: new Map(), reading: false, timer: null, unsubscribers: [], detached };
    this.current = run;
    this.update({ isScanning: true, scanProgress: 0, duplicateGroups: [], skippedFiles: [] });
    run.timer = setInterval(() => this.flush(run), FLUSH_INTERVAL_MS);

    const isCurrent = () => this.current === run && !run.stopped;
    const keep = (unsubscribe: () => void) => {
      if (isCurrent()) run.unsubscribers.push(unsubscribe);
      else unsubscribe();
    };

    const work = (async () => {
      try {
        keep(await this.port.listen<ScanProgress>("scan-progress", (p) => {
          if (isCurrent()) this.update({ scanProgress: p.progress });
        }));
        keep(await this.port.listenText("duplicates-batch", (text, number) => {
          if (!isCurrent()) return;
          const batch: Batch = { text, read: null };
          run.buffer.push(batch);
          if (number !== undefined) run.kept.set(number, batch);
          void this.read(run);
        }));
        if (!isCurrent()) return;
        const answer = await this.port.scan(request);
        if (!isCurrent()) {
          dropAnswer(answer);
          return;
        }
        // The answer has come: no more batches or flushes. Groups not appended yet are not added:
        // the answer holds them all, in its own order, and takes from the kept batches (read now
        // if they were not) the groups it refers to.
        const kept = run.kept;
        this.quiet(run);
        const lookup = (number: number) => {
          const batch = kept.get(number);
          return batch ? take(batch) : null;
        };
        const result = await readAnswer(answer, lookup, isCurrent);
        if (!result) return;
        const groups = result.groups ?? [];
        if (!(await prepareDefaults(groups, isCurrent))) return;
        this.detach(run);
        this.update({ isScanning: false, duplicateGroups: groups, skippedFiles: result.skipped_files ?? [] });
      } catch (error) {
        console.error("Scan error:", error);
        if (isCurrent()) onError(SCAN_ERROR_TEXT);
      } finally {
        if (this.current === run) {
          this.detach(run);
          this.update({ isScanning: false });
        }
      }
    })();
    await Promise.race([work, detachedPromise]);
  };

  private endCurrent(): void {
    const run = this.current;
    if (!run) return;
    run.stopped = true;
    this.detach(run);
  }

  /** The Cancel button: detaches the current scan and shows the bar full while it folds. */
  stopScan = (): void => {
    this.endCurrent();
    this.update({ isScanning: false, scanProgress: 100 });
  };

  /** Back from the analysis screen: detaches the current scan and empties the state. */
  resetScan = (): void => {
    this.endCurrent();
    this.update({ ...INITIAL });
  };
}
