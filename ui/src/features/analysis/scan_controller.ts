// The scan state behind the analysis screen: one current scan at a time, its groups streamed in
// bulk every 500 ms, replaced by the answer at the end. The back end cannot stop a scan, so a
// stopped, reset or replaced scan is only detached here and its late answer dropped.
import type { ScanRequest } from "../../shared/backend";
import type { DuplicateGroup, ScanProgress, ScanResult } from "../../shared/records";

export interface ScanState {
  isScanning: boolean;
  scanProgress: number;
  duplicateGroups: DuplicateGroup[];
  skippedFiles: string[];
}

/** What a scan needs from the outside: the two event subscriptions and the command. */
export interface ScanPort {
  listen<T>(event: string, handler: (payload: T) => void): Promise<() => void>;
  scan(request: ScanRequest): Promise<ScanResult>;
}

/** The flush period of streamed groups. */
export const FLUSH_INTERVAL_MS = 500;

export const SCAN_ERROR_TEXT = "An error occurred during scanning. See console.";

interface ScanRun {
  stopped: boolean;
  buffer: DuplicateGroup[];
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
    if (this.current === run) this.current = null;
    run.detached();
  }

  private flush(run: ScanRun): void {
    if (this.current !== run || run.buffer.length === 0) return;
    const taken = run.buffer;
    run.buffer = [];
    const merged = mergeBatch(this.state.duplicateGroups, taken);
    if (merged !== this.state.duplicateGroups) this.update({ duplicateGroups: merged });
  }

  /**
   * Runs one scan; completes when it stops being current (its answer, its failure, a stop, a
   * reset or a newer scan). A failure is logged and reported through `onError`. Never rejects.
   */
  startScan = async (request: ScanRequest, onError: (message: string) => void): Promise<void> => {
    if (this.current) this.endCurrent();
    let detached!: () => void;
    const detachedPromise = new Promise<void>((resolve) => (detached = resolve));
    const run: ScanRun = { stopped: false, buffer: [], timer: null, unsubscribers: [], detached };
    this.current = run;
    this.update({ isScanning: true, scanProgress: 0, duplicateGroups: [], skippedFiles: [] });
    run.timer = setInterval(() => this.flush(run), FLUSH_INTERVAL_MS);

    const isCurrent = () => this.current === run && !run.stopped;
    const subscribe = async <T>(event: string, handler: (payload: T) => void) => {
      const unsubscribe = await this.port.listen<T>(event, (payload) => {
        if (isCurrent()) handler(payload);
      });
      if (isCurrent()) run.unsubscribers.push(unsubscribe);
      else unsubscribe();
    };

    const work = (async () => {
      try {
        await subscribe<ScanProgress>("scan-progress", (p) => this.update({ scanProgress: p.progress }));
        await subscribe<DuplicateGroup[]>("duplicates-batch", (groups) => {
          run.buffer = [...run.buffer, ...groups];
        });
        if (!isCurrent()) return;
        const result = await this.port.scan(request);
        if (!isCurrent()) return;
        this.detach(run);
        // Groups still buffered are not added: the answer holds them all, in its own order.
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
