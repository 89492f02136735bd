// The scan state behind the analysis screen: one current scan at a time, its groups streamed in
// bulk every 500 ms, replaced by the answer at the end. The back end cannot stop a scan, so a
// stopped, reset or replaced scan is only detached here and its late answer dropped.
//
// A scan can find 100,000 groups, which arrive as 10,000 batches in one burst and then again in
// the answer. Batches are kept as JSON text until a flush reads them, a flush reads for a bounded
// time in slices that leave frames between them, and the answer is read in slices too, reusing
// every streamed group whose text it repeats (absorb.ts).
import type { ScanRequest } from "../../shared/backend";
import type { DuplicateGroup, ScanProgress } from "../../shared/records";
import { Slicer, readAnswer, readBatch, type StreamedGroup } from "./absorb";

export interface ScanState {
  isScanning: boolean;
  scanProgress: number;
  duplicateGroups: DuplicateGroup[];
  skippedFiles: string[];
}

/** What a scan needs from the outside: the two event subscriptions and the command. */
export interface ScanPort {
  listen<T>(event: string, handler: (payload: T) => void): Promise<() => void>;
  /** Subscribes with the payloads' JSON texts, unparsed. */
  listenText(event: string, handler: (payloadText: string) => void): Promise<() => void>;
  /** Runs the scan; resolves to the answer's JSON text. */
  scan(request: ScanRequest): Promise<string>;
}

/** The flush period of streamed groups. */
export const FLUSH_INTERVAL_MS = 500;

/** The most reading one flush does before it appends what it has read; the rest waits a flush. */
export const FLUSH_BUDGET_MS = 100;

export const SCAN_ERROR_TEXT = "An error occurred during scanning. See console.";

interface ScanRun {
  stopped: boolean;
  /** Batch payloads not read yet, in arrival order. */
  buffer: string[];
  /** Groups read from batches, by id, for the answer to reuse. */
  streamed: Map<string, StreamedGroup>;
  /** A flush is reading the buffer; the next firing leaves it alone. */
  flushing: boolean;
  timer: ReturnType<typeof setInterval> | null;
  unsubscribers: (() => void)[];
  detached: () => void;
}

const INITIAL: ScanState = { isScanning: false, scanProgress: 0, duplicateGroups: [], skippedFiles: [] };

/** Appends the buffered groups whose id the list does not hold yet (the list only is checked). */
export function mergeBatch(listed: DuplicateGroup[], buffered: DuplicateGroup[]): DuplicateGroup[] {
  const ids = new Set(listed.map((g) => g.id));
  const fresh = buffered.filter((g) => !ids.has(g.id));
  return fresh.length === 0 ? listed : [...listed, ...fresh];
}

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

  private detach(run: ScanRun): void {
    if (run.timer !== null) clearInterval(run.timer);
    run.timer = null;
    for (const unsubscribe of run.unsubscribers.splice(0)) unsubscribe();
    run.buffer = [];
    run.streamed = new Map();
    if (this.current === run) this.current = null;
    run.detached();
  }

  private async flush(run: ScanRun): Promise<void> {
    if (this.current !== run || run.flushing || run.buffer.length === 0) return;
    run.flushing = true;
    const alive = () => this.current === run && run.timer !== null;
    const fresh: DuplicateGroup[] = [];
    const slicer = new Slicer();
    const started = performance.now();
    let taken = 0;
    try {
      while (taken < run.buffer.length && performance.now() - started < FLUSH_BUDGET_MS) {
        const text = run.buffer[taken++]!;
        try {
          for (const group of readBatch(text, run.streamed)) fresh.push(group);
        } catch (error) {
          console.error("Malformed payload of event duplicates-batch:", error);
        }
        if (!(await slicer.pause(alive))) return;
      }
      run.buffer.splice(0, taken);
      const merged = mergeBatch(this.state.duplicateGroups, fresh);
      if (merged !== this.state.duplicateGroups) this.update({ duplicateGroups: merged });
    } finally {
      run.flushing = false;
    }
  }

  /**
   * Runs one scan; completes when it stops being current (its answer, its failure, a stop, a
   * reset or a newer scan). A failure is logged and reported through `onError`. Never rejects.
   */
  startScan = async (request: ScanRequest, onError: (message: string) => void): Promise<void> => {
    if (this.current) this.endCurrent();
    let detached!: () => void;
    const detachedPromise = new Promise<void>((resolve) => (detached = resolve));
    const run: ScanRun = { stopped: false, buffer: [], streamed: new Map(), flushing: false, timer: null, unsubscribers: [], detached };
    this.current = run;
    this.update({ isScanning: true, scanProgress: 0, duplicateGroups: [], skippedFiles: [] });
    run.timer = setInterval(() => void this.flush(run), FLUSH_INTERVAL_MS);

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
        keep(await this.port.listenText("duplicates-batch", (text) => {
          if (isCurrent()) run.buffer.push(text);
        }));
        if (!isCurrent()) return;
        const answer = await this.port.scan(request);
        if (!isCurrent()) return;
        // The answer has come: no more batches or flushes. Groups still buffered are not added:
        // the answer holds them all, in its own order.
        const streamed = run.streamed;
        if (run.timer !== null) clearInterval(run.timer);
        run.timer = null;
        for (const unsubscribe of run.unsubscribers.splice(0)) unsubscribe();
        run.buffer = [];
        const result = await readAnswer(answer, streamed, isCurrent);
        if (!result || !isCurrent()) return;
        this.detach(run);
        this.update({ isScanning: false, duplicateGroups: result?.groups ?? [], skippedFiles: result?.skipped_files ?? [] });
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
