import { memo, useCallback, useEffect, useRef, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { FileIcon } from "../../shared/FileIcon";
import { fallbackIconFor } from "../../shared/icons";
import { HoverTip } from "../../shared/HoverTip";
import { formatSize } from "../../shared/format_size";
import type { DuplicateGroup, FileInfo, ScanType } from "../../shared/records";
import type { Marks } from "../../shared/marks";

export interface AnalysisScreenProps {
  scanning: boolean;
  progress: number;
  duplicateGroups: DuplicateGroup[];
  selectedFiles: Marks;
  /** Changes with every flip of `selectedFiles`, which is changed in place. */
  marksVersion: number;
  /** Flips the mark of a listed file's id. */
  onToggleMark: (file: FileInfo) => void;
  /** The sum of the sizes of the marked files the list shows (kept by the shell's marks). */
  markedSize: number;
  skippedFiles: string[];
  scanType: ScanType;
}

const GRID = "grid grid-cols-[40px_minmax(0,1fr)_45%_80px_80px] items-center";

// A card's height in pixels, fixed by its parts: the header and each row are one line tall with
// their top or bottom rule, the card has a rule round it and a margin below. The list places
// cards by this figure alone (it does not measure them), so a card must be exactly this tall.
const HEADER_HEIGHT = 37;
const ROW_HEIGHT = 37;
const CARD_FRAME = 2 + 12;
const cardHeight = (files: number) => HEADER_HEIGHT + ROW_HEIGHT * files + CARD_FRAME;
// The list's padding above the first card, and the card's rule above its header.
const LIST_TOP = 12;
const CARD_TOP = 1;

// A card of more files than this draws only the rows near the visible area, in steps of
// ROW_STEP rows, with empty space of their height for the rest: a quick scan makes one card of
// every file of one name and size (thousands of README.md in a tree of packages), and a card
// drawn whole holds the page while its thousands of rows are built.
const ALL_ROWS_UP_TO = 64;
const ROW_STEP = 32;

/** The rows [first, last) of a card of `files` files at `cardStart` to draw for the visible area. */
function rowsToDraw(files: number, cardStart: number, scrollTop: number, viewHeight: number): [number, number] {
  if (files <= ALL_ROWS_UP_TO) return [0, files];
  const rowsTop = LIST_TOP + cardStart + CARD_TOP + HEADER_HEIGHT;
  const from = Math.floor((scrollTop - rowsTop) / ROW_HEIGHT);
  const to = Math.ceil((scrollTop + viewHeight - rowsTop) / ROW_HEIGHT);
  // A step more on either side, so that a scroll shows drawn rows while the next step is drawn.
  const first = Math.min(files, Math.max(0, (Math.floor(from / ROW_STEP) - 1) * ROW_STEP));
  const last = Math.min(files, Math.max(first, (Math.ceil(to / ROW_STEP) + 1) * ROW_STEP));
  return [first, last];
}

// The text styles of the cards.
const TEXT = {
  name: "truncate text-[11px] font-bold",
  path: "truncate text-[10px] italic text-metro-darkgray pr-2",
  size: "text-right text-[10px] font-mono pr-2",
  type: "text-center text-[9px] font-black uppercase text-metro-darkgray",
  badge: "min-w-5 h-5 px-1 shrink-0 rounded-full bg-metro-accent text-white text-[9px] font-black flex items-center justify-center",
  group: "max-w-[200px] truncate text-[12px] font-black",
  matches: "px-2 py-0.5 rounded bg-metro-gray/40 text-metro-darkgray text-[9px] font-black",
  method: "ml-auto text-[9px] font-black uppercase tracking-[0.1em] text-metro-accent",
};

// A quick scan can put thousands of files with one name into one card, which draws a few hundred
// of them at a time; a row that keeps its file and its mark is therefore not drawn again when
// another box is ticked.
const FileRow = memo(function FileRow({ file, marked, onToggle }: { file: FileInfo; marked: boolean; onToggle: (file: FileInfo) => void }) {
  return (
    <div style={{ height: ROW_HEIGHT }} className={`${GRID} px-0 border-t border-[#f0f0f0] hover:!bg-[#f8f8f8] ${marked ? "bg-[#fffcf5]/50" : ""}`} data-testid="file-row" data-file-id={file.id}>
      <div className="flex justify-center">
        <input type="checkbox" checked={marked} onChange={() => onToggle(file)} className="accent-metro-accent" />
      </div>
      <div className="flex items-center gap-2 min-w-0 pr-2">
        <FileIcon path={file.full_path} isFolder={false} fallbackName={file.name} className="w-6 h-6" />
        <HoverTip className={TEXT.name} tip={file.name}>{file.name}</HoverTip>
      </div>
      <HoverTip className={TEXT.path} tip={file.path}>{file.path}</HoverTip>
      <span className={TEXT.size}>{file.formatted_size}</span>
      <span className={TEXT.type}>{file.extension || "Unknown"}</span>
    </div>
  );
});

interface CardProps {
  group: DuplicateGroup;
  position: number;
  /** The rows drawn: [first, last) of the group's files. */
  first: number;
  last: number;
  selectedFiles: Marks;
  /** Only there to draw the card again when a mark flips. */
  marksVersion: number;
  onToggle: (file: FileInfo) => void;
}

// Cards are drawn again only when their group, place or the marks change; the list's other
// reasons to draw (scrolling, a measured card) leave them alone.
const GroupCard = memo(function GroupCard({ group, position, first, last, selectedFiles, onToggle }: CardProps) {
  const files = group.files;
  return (
    <div className="mx-3 mb-3 bg-white border border-metro-gray rounded-xl overflow-hidden" data-testid="group-card" data-group-id={group.id}>
      <div style={{ height: HEADER_HEIGHT }} className="flex items-center gap-2 px-3 whitespace-nowrap bg-[#f8f8f8] border-b border-[#f0f0f0]">
        {/* A pill as wide as its number from 10,000 on, a circle below that. */}
        <span className={TEXT.badge} data-testid="group-badge">{position}</span>
        <span className={TEXT.group} data-testid="group-name">{group.group_name}</span>
        <span className={TEXT.matches} data-testid="group-size-matches">{group.size_matches}</span>
        <span className={TEXT.method} data-testid="group-method">
          {`${group.comparison_method}: ${group.match_percentage}`}
        </span>
      </div>
      {first > 0 && <div style={{ height: first * ROW_HEIGHT }} />}
      {(first === 0 && last === files.length ? files : files.slice(first, last)).map((file) => (
        <FileRow key={file.id} file={file} marked={selectedFiles.has(file.id)} onToggle={onToggle} />
      ))}
      {last < files.length && <div style={{ height: (files.length - last) * ROW_HEIGHT }} />}
    </div>
  );
});

function GroupList({ groups, selectedFiles, marksVersion, onToggle }: { groups: DuplicateGroup[]; selectedFiles: Marks; marksVersion: number; onToggle: (file: FileInfo) => void }) {
  const scroller = useRef<HTMLDivElement>(null);
  // Both stable while the list is: a new function would make the virtualizer redo the positions
  // of every group on each tick of a box (100,000 groups). It finds them again only when the
  // count or the key function changes, so the key function is new with every list: a list of as
  // many groups as the last (the answer in another order than the batches, an action that took a
  // file out of a group and left every group) must place its cards by their own heights. The
  // cards are keyed by their place (a key by group id took a third of that walk, a string's
  // look-up for each group) and are not measured, since their height is fixed by their files: a
  // size measured at a place would stay there when an action took groups out of the list.
  const estimateSize = useCallback((index: number) => cardHeight(groups[index]?.files.length ?? 2), [groups]);
  const getItemKey = useCallback((index: number) => index, [groups]);
  const getScrollElement = useCallback(() => scroller.current, []);
  const virtualizer = useVirtualizer({
    count: groups.length,
    getScrollElement,
    estimateSize,
    getItemKey,
    // One card either side: a card draws its rows near the view, up to a few hundred, so every
    // extra card built out of view can cost as much as a whole screen.
    overscan: 1,
  });
  // The list draws again when the cards in view change; a big card's rows also change as the
  // list scrolls within it or the view grows over it, so a scroll past a step of rows, or a view
  // that reaches another step, draws the list again.
  const [, setRowStep] = useState("");
  const onView = useCallback(() => {
    const element = scroller.current;
    const step = ROW_STEP * ROW_HEIGHT;
    if (element) setRowStep(`${Math.floor(element.scrollTop / step)} ${Math.ceil(element.clientHeight / step)}`);
  }, []);
  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const observer = new ResizeObserver(onView);
    observer.observe(element);
    return () => observer.disconnect();
  }, [onView]);
  const scrollTop = scroller.current?.scrollTop ?? 0;
  const viewHeight = scroller.current?.clientHeight || window.innerHeight;
  return (
    <div ref={scroller} onScroll={onView} className="h-full overflow-y-auto custom-scrollbar pt-3" data-testid="group-list">
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const group = groups[item.index];
          if (!group) return null;
          const [first, last] = rowsToDraw(group.files.length, item.start, scrollTop, viewHeight);
          return (
            <div key={item.key} className="absolute left-0 top-0 w-full" style={{ transform: `translateY(${item.start}px)` }}>
              <GroupCard group={group} position={item.index + 1} first={first} last={last} selectedFiles={selectedFiles} marksVersion={marksVersion} onToggle={onToggle} />
            </div>
          );
        })}
      </div>
    </div>
  );
}

/**
 * The cards' text styles and a file picture, laid out once out of sight on the screen before the
 * analysis: the first frame that shows groups otherwise waits while the system looks up the fonts
 * of those styles (italic, monospace, the heaviest weight), 100-200 ms here.
 */
export function AnalysisWarmup() {
  return (
    <div aria-hidden className="fixed top-0 -left-[10000px] w-[600px] invisible pointer-events-none">
      <img src={fallbackIconFor("sample.txt", false)} alt="" className="w-6 h-6" />
      {Object.values(TEXT).map((style) => (
        <span key={style} className={style}>
          Sample 0123456789 KB
        </span>
      ))}
    </div>
  );
}

export function AnalysisScreen({ scanning, progress, duplicateGroups, selectedFiles, marksVersion, onToggleMark, markedSize, skippedFiles, scanType }: AnalysisScreenProps) {
  const deep = scanType === "deep";
  const reclaimable = formatSize(markedSize);

  return (
    <div className="h-full flex flex-col p-5 gap-3">
      <div className="flex items-end justify-between">
        <div>
          <h1 className="text-[20px] font-black tracking-tight text-metro-accent">Duplicate Analysis</h1>
          <p className="text-[11px] font-bold text-metro-darkgray" data-testid="analysis-subtitle">
            {scanning ? "Processing files and comparing data payload..." : "Review and manage found duplicate clusters."}
          </p>
        </div>
        {(!scanning || duplicateGroups.length > 0) && (
          <div className="text-[10px] font-black uppercase tracking-[0.1em]" data-testid="results-summary">
            <span className="text-metro-darkgray/60">RESULTS: </span>
            <span className="text-metro-accent">{`${duplicateGroups.length} CLUSTERS / ${reclaimable} RECLAIMABLE`}</span>
          </div>
        )}
      </div>

      <div
        className={`overflow-hidden transition-all duration-500 ${scanning ? "max-h-16 opacity-100" : "max-h-0 opacity-0"}`}
        data-testid="progress-strip"
        aria-hidden={!scanning}
      >
        <div className="bg-white border border-metro-gray rounded-xl px-4 py-2">
          <div className="flex justify-between text-[10px] font-black uppercase tracking-[0.1em] text-metro-accent mb-1">
            <span>{deep ? "Deep Scanning — Byte-by-Byte" : "Quick Scanning — Name & Size"}</span>
            <span data-testid="progress-text">{`${progress.toFixed(1)}%`}</span>
          </div>
          <div className="h-1 rounded-full bg-metro-blue-light overflow-hidden">
            <div className="h-full bg-metro-accent transition-[width] duration-300 ease-out" style={{ width: `${progress}%` }} />
          </div>
        </div>
      </div>

      {!scanning && skippedFiles.length > 0 && (
        <div className="bg-yellow-50 border border-yellow-300 rounded-xl px-4 py-3 text-[10px] text-yellow-900" data-testid="skipped-notice">
          <div className="flex items-center gap-2 mb-1">
            <span className="w-5 h-5 rounded-full bg-yellow-400 text-white font-black flex items-center justify-center">!</span>
            <span className="text-[12px] font-black">Files Skipped</span>
          </div>
          <p className="font-bold">
            {`${skippedFiles.length} file(s) could not be scanned due to permission restrictions or read errors. This is perfectly normal for protected system folders (like C:\\Windows or /System).`}
          </p>
          <details className="mt-1">
            <summary className="cursor-pointer font-black">{`View Skipped Files (${skippedFiles.length})`}</summary>
            <ul className="mt-1 max-h-32 overflow-y-auto custom-scrollbar font-mono break-all select-text">
              {skippedFiles.map((path, i) => (
                <li key={`${i}:${path}`}>{path}</li>
              ))}
            </ul>
          </details>
        </div>
      )}

      <div className="flex-1 min-h-0 flex flex-col bg-white border border-metro-gray rounded-2xl overflow-hidden">
        <div className={`${GRID} bg-[#f8f8f8] border-b border-metro-gray py-2 text-[9px] font-black uppercase tracking-[0.15em] text-metro-darkgray`}>
          <span />
          <span>Filename</span>
          <span>Location</span>
          <span className="text-right pr-2">Size</span>
          <span className="text-center">Type</span>
        </div>
        <div className="relative flex-1 min-h-0 bg-metro-blue-light/30">
          {/* The list is there from the scan's start, under the spinner, so that the first
              groups are an update of it rather than its first build: that first build took
              25-45 ms of the flush that showed them. */}
          {(scanning || duplicateGroups.length > 0) && (
            <GroupList groups={duplicateGroups} selectedFiles={selectedFiles} marksVersion={marksVersion} onToggle={onToggleMark} />
          )}
          {duplicateGroups.length === 0 &&
            (scanning ? (
              <div className="absolute inset-0 flex flex-col items-center justify-center gap-3">
                <div className="w-10 h-10 rounded-full border-4 border-metro-accent/20 border-t-metro-accent animate-spin" />
                <span className="text-[11px] font-black uppercase tracking-[0.1em] text-metro-accent">
                  {deep ? "Deep Analyzing Data Payload..." : "Analyzing Name & Size Patterns..."}
                </span>
              </div>
            ) : (
              <div className="h-full flex items-center justify-center text-[12px] font-bold text-metro-darkgray" data-testid="no-duplicates">
                No duplicates found.
              </div>
            ))}
        </div>
      </div>
    </div>
  );
}
