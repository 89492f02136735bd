import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { open } from "../../platform/dialog";
import { getSystemDrives } from "../../shared/backend";
import { FileIcon } from "../../shared/FileIcon";
import { formatSize } from "../../shared/format_size";
import type { ScanDepth, SystemDrive } from "../../shared/records";
import { itemsFromPicks, type ImportItem, type ImportSource } from "./import_items";

export interface SourceEntry {
  id: ImportSource;
  label: string;
  icon: string;
  description: string;
}

export const IMPORT_SOURCES: readonly SourceEntry[] = [
  { id: "files", label: "Select Files", icon: "./multi-files.svg", description: "Manually pick specific files from different locations." },
  { id: "folder", label: "Scan Folder", icon: "./sub-folder.svg", description: "Choose a directory to recursively scan all contents." },
  { id: "system", label: "System Analysis", icon: "./disk.svg", description: "A deep scan of your entire primary drive or partitions." },
];

const STRATEGIES: readonly { value: ScanDepth; label: string; line: string }[] = [
  { value: "all", label: "Nested Folders", line: "Recursive scan" },
  { value: "top", label: "Current Only", line: "Shallow scan" },
];

/** The option text of a drive: name, size in parentheses when known, " - " and the mount point. */
export function driveOptionText(drive: SystemDrive): string {
  return `${drive.name} ${drive.total_space > 0 ? `(${formatSize(drive.total_space)})` : ""} - ${drive.mount_point}`;
}

export interface ImportScreenProps {
  selected: ImportSource | null;
  onSelect: (source: ImportSource | null) => void;
  importedItems: ImportItem[];
  setImportedItems: Dispatch<SetStateAction<ImportItem[]>>;
  systemOption: string;
  setSystemOption: (value: string) => void;
  scanDepth: ScanDepth;
  setScanDepth: (value: ScanDepth) => void;
}

export function ImportScreen(props: ImportScreenProps) {
  const { selected, onSelect, importedItems, setImportedItems, systemOption, setSystemOption, scanDepth, setScanDepth } = props;
  const [dragOver, setDragOver] = useState(false);
  const [drives, setDrives] = useState<SystemDrive[]>([]);
  const source = IMPORT_SOURCES.find((s) => s.id === selected) ?? null;

  useEffect(() => {
    if (selected !== "system") return;
    let live = true;
    getSystemDrives()
      .then((list) => {
        if (!live) return;
        setDrives(list);
        const first = list[0];
        if (first && (systemOption === "" || systemOption === "all")) setSystemOption(first.mount_point);
      })
      .catch((error: unknown) => console.error("Failed to get system drives:", error));
    return () => {
      live = false;
    };
    // The list is fetched when the source becomes "system"; a drive chosen later must not refetch.
  }, [selected]);

  const addThroughDialog = async () => {
    const isFolder = selected === "folder";
    try {
      const picked = await open(
        isFolder
          ? { directory: true, multiple: false, title: "Select Folder for Duplicate Scan" }
          : { multiple: true, title: "Select Files for Duplicate Scan" },
      );
      if (picked === null) return;
      const paths = Array.isArray(picked) ? picked : [picked];
      const items = await itemsFromPicks(paths, isFolder);
      setImportedItems((previous) => [...previous, ...items]);
    } catch (error) {
      console.error("Failed to add items:", error);
    }
  };

  const header = (
    <div className="flex items-end justify-between mb-5">
      <div>
        <h1 className="text-[20px] font-black tracking-tight text-metro-accent">
          {source ? `Import: ${source.label}` : "Select Import Source"}
        </h1>
        <p className="text-[11px] font-bold text-metro-darkgray">
          {source ? "Configure your selection details below" : "Select a directory or files to begin the duplicate scan"}
        </p>
      </div>
      {source && (
        <div className="text-right">
          <div className="text-[14px] font-black text-metro-accent" data-testid="item-count">{`${importedItems.length} Items`}</div>
          <div className="text-[9px] font-bold uppercase tracking-[0.1em] text-metro-darkgray">Ready for analysis</div>
        </div>
      )}
    </div>
  );

  if (!source) {
    return (
      <div className="h-full flex flex-col p-8">
        {header}
        <div className="grid grid-cols-3 gap-5 flex-1 max-h-[320px]">
          {IMPORT_SOURCES.map((s) => (
            <button
              key={s.id}
              type="button"
              data-source={s.id}
              onClick={() => onSelect(s.id)}
              className="group flex flex-col items-center justify-center text-center gap-3 p-6 bg-white border border-metro-gray rounded-2xl shadow-sm hover:border-metro-accent hover:shadow-lg hover:shadow-metro-accent/10 transition-all"
            >
              <img src={s.icon} alt="" className="w-14 h-14 transition-transform group-hover:scale-110" draggable={false} />
              <span className="text-[13px] font-black uppercase tracking-[0.1em] text-metro-accent">{s.label}</span>
              <span className="text-[10px] font-bold text-metro-darkgray leading-snug">{s.description}</span>
              <span className="text-[10px] font-black uppercase tracking-[0.2em] text-metro-accent opacity-0 group-hover:opacity-100 transition-opacity">
                Select <span aria-hidden>→</span>
              </span>
            </button>
          ))}
        </div>
      </div>
    );
  }

  const isFolderSource = selected === "folder";
  return (
    <div className="h-full flex flex-col p-6">
      {header}
      <div className="flex gap-5 flex-1 min-h-0">
        <aside className="w-[190px] shrink-0 flex flex-col bg-white border border-metro-gray rounded-2xl p-4">
          <img src={source.icon} alt="" className="w-10 h-10 mb-2" draggable={false} />
          <div className="text-[12px] font-black uppercase tracking-[0.1em] text-metro-accent">{source.label}</div>
          <p className="text-[10px] font-bold text-metro-darkgray leading-snug mt-1">{source.description}</p>
          {isFolderSource && (
            <div className="mt-4">
              <div className="text-[9px] font-black uppercase tracking-[0.15em] text-metro-darkgray mb-2">Scan Strategy</div>
              <div className="flex flex-col gap-2">
                {STRATEGIES.map((st) => (
                  <button
                    key={st.value}
                    type="button"
                    onClick={() => setScanDepth(st.value)}
                    className={`text-left px-3 py-2 rounded-lg border transition-colors ${
                      scanDepth === st.value ? "border-metro-accent bg-metro-accent/5 text-metro-accent" : "border-metro-gray text-metro-darkgray hover:bg-metro-hover"
                    }`}
                  >
                    <div className="text-[10px] font-black uppercase tracking-[0.1em]">{st.label}</div>
                    <div className="text-[9px] font-bold opacity-80">{st.line}</div>
                  </button>
                ))}
              </div>
            </div>
          )}
          <button
            type="button"
            onClick={() => {
              onSelect(null);
              setImportedItems([]);
            }}
            className="mt-auto text-[10px] font-black uppercase tracking-[0.1em] text-metro-darkgray hover:text-metro-accent text-left"
          >
            Change Source
          </button>
        </aside>

        <section
          className={`flex-1 min-w-0 flex flex-col bg-white border rounded-2xl p-4 transition-colors ${dragOver ? "border-metro-accent" : "border-metro-gray"}`}
          onDragOver={(e) => {
            e.preventDefault();
            setDragOver(true);
          }}
          onDragLeave={() => setDragOver(false)}
          onDrop={(e) => {
            e.preventDefault();
            setDragOver(false);
          }}
        >
          {selected === "system" ? (
            <div className="flex flex-col gap-3">
              <h2 className="text-[12px] font-black uppercase tracking-[0.1em] text-metro-accent">System Scan Scope</h2>
              <label className="text-[9px] font-black uppercase tracking-[0.15em] text-metro-darkgray" htmlFor="drive-select">
                Target Drive Selection
              </label>
              <select
                id="drive-select"
                value={systemOption}
                onChange={(e) => setSystemOption(e.target.value)}
                className="border border-metro-gray rounded-lg px-3 py-2 text-[12px] font-bold bg-white focus:border-metro-accent outline-none"
              >
                {drives.map((drive) => (
                  <option key={drive.id} value={drive.mount_point}>
                    {driveOptionText(drive)}
                  </option>
                ))}
              </select>
              <div className="rounded-xl bg-metro-blue-light border border-metro-accent/20 p-3 text-[11px] font-bold text-metro-darkgray">
                <div>
                  Targeting Directory: <span className="font-mono text-metro-accent">{systemOption}</span>
                </div>
                <div className="mt-1">{`Only files within ${systemOption} will be scanned recursively.`}</div>
              </div>
            </div>
          ) : (
            <>
              <div className="flex items-center justify-between mb-3">
                <h2 className="text-[12px] font-black uppercase tracking-[0.1em] text-metro-accent">
                  {isFolderSource ? "Selected Folders" : "Selected Files"}
                </h2>
                <div className="flex gap-4">
                  <button type="button" onClick={() => void addThroughDialog()} className="text-[10px] font-black uppercase tracking-[0.1em] text-metro-accent hover:underline">
                    {`+ Add ${isFolderSource ? "Folders" : "Files"}`}
                  </button>
                  <button type="button" onClick={() => setImportedItems([])} className="text-[10px] font-black uppercase tracking-[0.1em] text-metro-darkgray hover:text-[#dc2626]">
                    Clear All
                  </button>
                </div>
              </div>
              {importedItems.length > 0 ? (
                <div className="flex-1 min-h-0 flex flex-col border border-metro-gray/50 rounded-xl overflow-hidden">
                  <div className="flex justify-between px-3 py-2 bg-[#f8f8f8] text-[9px] font-black uppercase tracking-[0.15em] text-metro-darkgray">
                    <span>File Information</span>
                    <span className="mr-8">Size</span>
                  </div>
                  <ul className="flex-1 overflow-y-auto custom-scrollbar" data-testid="import-list">
                    {importedItems.map((item) => (
                      <li key={item.id} className="group flex items-center gap-3 px-3 py-2 border-t border-[#f0f0f0] hover:bg-metro-hover">
                        <FileIcon path={item.fullPath} isFolder={item.isFolder} fallbackName={item.name} className="w-5 h-5" />
                        <div className="flex-1 min-w-0">
                          <div className="text-[12px] font-bold truncate">{item.name}</div>
                          <div className="text-[9px] font-mono text-metro-darkgray truncate">{item.path}</div>
                        </div>
                        <span className="text-[10px] font-mono text-right text-metro-darkgray shrink-0">{item.size}</span>
                        <button
                          type="button"
                          title="Remove"
                          onClick={() => setImportedItems((previous) => previous.filter((x) => x.id !== item.id))}
                          className="w-5 h-5 shrink-0 opacity-0 group-hover:opacity-100 transition-opacity"
                        >
                          <img src="/close.svg" alt="Remove" className="w-5 h-5" draggable={false} />
                        </button>
                      </li>
                    ))}
                  </ul>
                </div>
              ) : (
                <div className="flex-1 flex flex-col items-center justify-center gap-2 border-2 border-dashed border-metro-accent/30 bg-metro-blue-light/20 rounded-xl p-6 text-center">
                  <img src={isFolderSource ? "/upload-folder.svg" : "/file-upload.svg"} alt="" className="w-12 h-12" draggable={false} />
                  <div className="text-[13px] font-black text-metro-accent">{isFolderSource ? "Drag & drop folders here" : "Drag & drop files here"}</div>
                  <div className="text-[10px] font-bold text-metro-darkgray">Or click the button below to browse manually</div>
                  <button
                    type="button"
                    onClick={() => void addThroughDialog()}
                    className="mt-2 px-4 py-2 rounded-md bg-metro-accent hover:bg-[#005a9e] text-white text-[10px] font-black uppercase tracking-[0.1em]"
                  >
                    {isFolderSource ? "Browse Folder" : "Browse Files"}
                  </button>
                </div>
              )}
            </>
          )}
        </section>
      </div>
    </div>
  );
}
