import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { currentWindow, type DragDropEvent } from "../platform/window";
import { AnalysisScreen, AnalysisWarmup } from "../features/analysis/AnalysisScreen";
import { useDuplicateScan } from "../features/analysis/use_duplicate_scan";
import { ExportMenu } from "../features/export/ExportMenu";
import { ExportProgressDialog } from "../features/export/ExportProgressDialog";
import { useExport } from "../features/export/use_export";
import { ActionConfirmDialog } from "../features/file_actions/ActionConfirmDialog";
import { ActionProgressDialog } from "../features/file_actions/ActionProgressDialog";
import { RemoveMenu } from "../features/file_actions/RemoveMenu";
import { useFileActions } from "../features/file_actions/use_file_actions";
import { ImportScreen } from "../features/import/ImportScreen";
import { itemsFromDrop, overlayKindFor, sourceForDrop, type ImportItem, type ImportSource } from "../features/import/import_items";
import { ScanConfigScreen } from "../features/scan_config/ScanConfigScreen";
import { openUrl } from "../shared/backend";
import { MenuArrow } from "../shared/MenuArrow";
import { allFileTypes, type FileTypes } from "../shared/file_categories";
import { formatSize } from "../shared/format_size";
import { Marks, defaultMarks } from "../shared/marks";
import type { FileInfo, ScanDepth, ScanType, SelectionMode } from "../shared/records";
import { PRODUCT_PAGE_URL } from "../shared/settings";
import { detectPlatform, trashWord, type Platform } from "../shared/user_agent";
import { canProceed, importCheck, scanTarget, type Screen } from "./navigation";
import { AboutDialog, ExitDialog, HelpDialog } from "./ShellDialogs";
import { DropOverlay } from "./DropOverlay";
import { TitleBar } from "./TitleBar";
import { setUpWindow } from "./window_setup";

// How long one step of the marks' check may hold the page.
const CHECK_STEP_MS = 4;

/** The root component: the frame, the three screens, the footer and the dialogs. */
export function AppShell() {
  const appWindow = useMemo(() => currentWindow(), []);
  const [screen, setScreen] = useState<Screen>("IMPORT");
  const [importSource, setImportSource] = useState<ImportSource | null>(null);
  const [importedItems, setImportedItems] = useState<ImportItem[]>([]);
  const [systemOption, setSystemOption] = useState("all");
  const [scanDepth, setScanDepth] = useState<ScanDepth>("all");
  const [scanType, setScanType] = useState<ScanType>("quick");
  const [selectionMode, setSelectionMode] = useState<SelectionMode>("all");
  const [fileTypes, setFileTypes] = useState<FileTypes>(allFileTypes);
  const [errorText, setErrorText] = useState("");
  const [helpMenuOpen, setHelpMenuOpen] = useState(false);
  const [exitOpen, setExitOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [overlay, setOverlay] = useState<{ shown: boolean; kind: "files" | "folder" }>({ shown: false, kind: "files" });
  const [platform, setPlatform] = useState<Platform>("windows");
  const [selectedFiles, setSelectedFiles] = useState<Marks>(() => new Marks());
  // A click flips a mark in place; counting the flips is what draws the page again.
  const [markFlips, setMarkFlips] = useState(0);
  const latestMarks = useRef(selectedFiles);
  latestMarks.current = selectedFiles;
  const toggleMark = useCallback((file: FileInfo) => {
    latestMarks.current.toggle(file);
    setMarkFlips((n) => n + 1);
  }, []);

  const scan = useDuplicateScan(fileTypes);
  const { isScanning, duplicateGroups } = scan;
  // Walked once per list and per set of marks, then kept up to date by each click; one figure
  // serves the footer and the analysis screen.
  const { count: marked, size: markedBytes } = selectedFiles.totals(duplicateGroups);
  const actions = useFileActions({
    duplicateGroups,
    setDuplicateGroups: scan.setDuplicateGroups,
    selectedFiles,
    setSelectedFiles,
    setErrorText,
    markedCount: marked,
  });
  const exporter = useExport(duplicateGroups, setErrorText);
  const bin = trashWord(navigator.userAgent);

  // Start-up: window set-up, no context menu anywhere, and the platform from the user agent.
  useEffect(() => {
    void setUpWindow(appWindow);
    setPlatform(detectPlatform(navigator.userAgent));
    const block = (e: Event) => e.preventDefault();
    document.addEventListener("contextmenu", block);
    // Dropped paths arrive through the window's drop event; the web view's own handling of a
    // drop on the document would only try to navigate to the file.
    document.addEventListener("dragover", block);
    document.addEventListener("drop", block);
    return () => {
      document.removeEventListener("contextmenu", block);
      document.removeEventListener("dragover", block);
      document.removeEventListener("drop", block);
    };
  }, [appWindow]);

  // Default marks: all but the first file of each group, whenever a scan is not running and
  // the list changes; this deliberately replaces what the user ticked.
  useEffect(() => {
    if (!isScanning && duplicateGroups.length > 0) setSelectedFiles(defaultMarks(duplicateGroups));
  }, [isScanning, duplicateGroups]);

  // After a flip, the figures are checked by a walk over the list in short steps between frames;
  // the next flip or list starts it again.
  // The first step waits for the frame that shows the click.
  useEffect(() => {
    let timer = 0;
    const step = () => {
      const until = performance.now() + CHECK_STEP_MS;
      const found = selectedFiles.check(() => performance.now() < until);
      if (found === "pending") timer = window.setTimeout(step, 0);
      else if (found === "corrected") setMarkFlips((n) => n + 1);
    };
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(step, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [selectedFiles, markFlips, duplicateGroups]);

  const handleDragDrop = useCallback(async (event: DragDropEvent) => {
    if (event.type === "enter") {
      setOverlay((previous) => ({ shown: true, kind: event.paths.length > 0 ? overlayKindFor(event.paths) : previous.kind }));
      return;
    }
    if (event.type === "leave" || event.type === "cancel") {
      setOverlay((previous) => ({ ...previous, shown: false }));
      return;
    }
    if (event.type !== "drop") return;
    setOverlay((previous) => ({ ...previous, shown: false }));
    const first = event.paths[0];
    if (first === undefined) return;
    const source = await sourceForDrop(first);
    setImportSource(source);
    setScreen("IMPORT");
    const items = await itemsFromDrop(event.paths);
    setImportedItems((previous) => [...previous, ...items]);
    setErrorText("");
  }, []);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    appWindow
      .onDragDropEvent((event) => void handleDragDrop(event))
      .then((unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      })
      .catch((error: unknown) => console.error("Failed to listen to file drops:", error));
    return () => {
      live = false;
      stop?.();
    };
  }, [appWindow, handleDragDrop]);

  const beginScan = () => {
    setScreen("ANALYSIS");
    const target = scanTarget(
      importSource,
      systemOption,
      importedItems.map((i) => i.fullPath),
      scanDepth,
    );
    if (!target) {
      setErrorText("Please select a target drive.");
      setScreen("IMPORT");
      return;
    }
    void scan.startScan(target.paths, scanType, target.depth, selectionMode, setErrorText);
  };

  const handleNext = () => {
    if (screen === "IMPORT") {
      const refusal = importCheck(importSource, importedItems.length);
      if (refusal) {
        setErrorText(refusal);
        return;
      }
      setErrorText("");
      setScreen("FILTER");
    } else if (screen === "FILTER") {
      setErrorText("");
      beginScan();
    }
  };

  const handleBack = () => {
    if (screen === "FILTER") setScreen("IMPORT");
    else if (screen === "ANALYSIS") {
      setScreen("FILTER");
      scan.resetScan();
    }
  };

  const confirmExit = async () => {
    try {
      await openUrl(PRODUCT_PAGE_URL);
    } catch (error) {
      console.error("Failed to open url:", error);
    }
    try {
      await appWindow.close();
    } catch (error) {
      console.error("Failed to close the window:", error);
    }
  };

  const onAnalysis = screen === "ANALYSIS";
  const afterScan = onAnalysis && !isScanning;

  return (
    <div className="h-full w-full flex flex-col bg-white rounded-[12px] border border-metro-gray shadow-2xl overflow-hidden">
      <TitleBar platform={platform} appWindow={appWindow} onClose={() => setExitOpen(true)} />

      <main className="flex-1 min-h-0 bg-metro-blue-light/30" data-screen={screen}>
        {screen === "IMPORT" && (
          <ImportScreen
            selected={importSource}
            onSelect={setImportSource}
            importedItems={importedItems}
            setImportedItems={setImportedItems}
            systemOption={systemOption}
            setSystemOption={setSystemOption}
            scanDepth={scanDepth}
            setScanDepth={setScanDepth}
          />
        )}
        {screen === "FILTER" && <AnalysisWarmup />}
        {screen === "FILTER" && (
          <ScanConfigScreen
            scanType={scanType}
            setScanType={setScanType}
            selectionMode={selectionMode}
            setSelectionMode={setSelectionMode}
            fileTypes={fileTypes}
            setFileTypes={setFileTypes}
          />
        )}
        {onAnalysis && (
          <AnalysisScreen
            scanning={isScanning}
            progress={scan.scanProgress}
            duplicateGroups={duplicateGroups}
            selectedFiles={selectedFiles}
            marksVersion={markFlips}
            onToggleMark={toggleMark}
            markedSize={markedBytes}
            skippedFiles={scan.skippedFiles}
            scanType={scanType}
          />
        )}
      </main>

      {/* Nothing in the footer wraps but the message line: at the 800 px minimum the analysis screen
          fills the row, and a wrapped button label would break the bar. The message takes the room
          the right group has left; where that is too little, it takes a line of its own above the
          group's other items and wraps within it, and the footer grows rather than the message
          run over the left group. */}
      <footer className="min-h-14 py-1.5 shrink-0 flex items-center justify-between px-8 bg-white border-t border-metro-gray whitespace-nowrap">
        <div className="shrink-0 flex items-center gap-6">
          <button
            type="button"
            onClick={handleBack}
            disabled={screen === "IMPORT"}
            data-testid="back"
            className="h-9 px-3 rounded-md border-2 border-metro-gray hover:bg-[#f8f8f8] text-[11px] font-black uppercase tracking-[0.1em] disabled:opacity-30 disabled:text-metro-darkgray disabled:hover:bg-transparent"
          >
            ← Back
          </button>
          <div className="relative">
            {helpMenuOpen && <div className="fixed inset-0 z-40" onClick={() => setHelpMenuOpen(false)} />}
            <button
              type="button"
              onClick={() => setHelpMenuOpen(!helpMenuOpen)}
              className={`relative z-50 h-9 px-2 rounded-md text-[10px] font-black uppercase tracking-[0.1em] ${helpMenuOpen ? "bg-metro-accent text-white" : "hover:bg-metro-hover text-metro-darkgray"}`}
            >
              Support / Help <MenuArrow open={helpMenuOpen} />
            </button>
            {helpMenuOpen && (
              <div className="absolute bottom-full left-0 mb-2 z-50 w-[192px] bg-white border border-metro-gray rounded-xl shadow-xl py-1" role="menu">
                {(
                  [
                    ["Documentation", () => setHelpOpen(true)],
                    ["About Us", () => setAboutOpen(true)],
                  ] as const
                ).map(([label, action]) => (
                  <button
                    key={label}
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      setHelpMenuOpen(false);
                      action();
                    }}
                    className="group w-full flex justify-between px-4 py-2 text-left text-[11px] font-bold hover:bg-metro-hover"
                  >
                    {label}
                    <span className="opacity-0 group-hover:opacity-100 text-metro-accent">→</span>
                  </button>
                ))}
              </div>
            )}
          </div>
          {afterScan && <ExportMenu format={exporter.exportFormat} onExport={(format) => void exporter.exportResults(format)} />}
        </div>
        <div className="min-w-0 flex-1 pl-4 flex flex-wrap items-center justify-end gap-x-4 gap-y-1" data-testid="footer-right">
          {errorText && (
            <span className="min-w-0 grow whitespace-normal break-words text-right leading-tight text-[10px] font-bold text-[#dc2626]" data-testid="error-text">
              {errorText}
            </span>
          )}
          {afterScan && (
            <div className="shrink-0 text-right leading-tight" data-testid="marked-summary">
              <div className="text-[10px] font-black uppercase tracking-[0.1em]">{`${marked} Items Marked`}</div>
              <div className="text-[9px] font-bold text-metro-darkgray">{`Reclaim ${formatSize(markedBytes)} Storage`}</div>
            </div>
          )}
          {onAnalysis && isScanning ? (
            <button type="button" onClick={scan.stopScan} data-testid="cancel-scan" className="h-10 px-5 rounded-md bg-[#dc2626] hover:bg-[#b91c1c] text-white text-[11px] font-black uppercase tracking-[0.1em]">
              ✕ Cancel
            </button>
          ) : afterScan ? (
            <RemoveMenu disabled={marked === 0} bin={bin} onChoose={actions.openActionConfirm} />
          ) : (
            <button
              type="button"
              onClick={handleNext}
              disabled={!canProceed(screen, importSource, importedItems.length)}
              data-testid="next"
              className="h-10 px-6 rounded-md bg-metro-accent hover:bg-[#005a9e] text-white text-[11px] font-black uppercase tracking-[0.1em] disabled:opacity-50 disabled:hover:bg-metro-accent"
            >
              {screen === "FILTER" ? "Start Scan" : "Next →"}
            </button>
          )}
        </div>
      </footer>

      {overlay.shown && <DropOverlay kind={overlay.kind} />}
      <ExitDialog isOpen={exitOpen} onClose={() => setExitOpen(false)} onConfirm={() => void confirmExit()} />
      <AboutDialog isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
      <HelpDialog isOpen={helpOpen} onClose={() => setHelpOpen(false)} />
      <ActionConfirmDialog
        isOpen={actions.confirmOpen}
        onClose={actions.closeActionConfirm}
        onConfirm={() => void actions.runFileAction()}
        fileCount={marked}
        totalSize={formatSize(markedBytes)}
        mode={actions.actionMode}
        targetPath={actions.moveTarget}
        onBrowse={() => void actions.browseMoveTarget()}
        bin={bin}
      />
      <ActionProgressDialog isOpen={actions.progressOpen} progressData={actions.progressData} onCancel={() => void actions.cancelFileAction()} />
      <ExportProgressDialog
        isOpen={exporter.exportProgress.open}
        progress={exporter.exportProgress.progress}
        status={exporter.exportProgress.status}
        totalItems={exporter.exportProgress.totalItems}
        format={exporter.exportFormat}
      />
    </div>
  );
}
