import { useState } from "react";
import { FILE_CATEGORIES, type CategoryKey, type FileTypes } from "../../shared/file_categories";
import type { ScanType, SelectionMode } from "../../shared/records";

const SELECTION_MODES: readonly { value: SelectionMode; label: string }[] = [
  { value: "all", label: "All Files" },
  { value: "custom", label: "Custom" },
];

const SCAN_METHODS: readonly { value: ScanType; title: string; line: string; detail: string }[] = [
  {
    value: "quick",
    title: "Quick Scan",
    line: "Compares filenames and sizes.",
    detail: "Fast and broad scanning. Matches items by name and size. Best for common duplicates but might include similar files with different content.",
  },
  {
    value: "deep",
    title: "Deep Content Scan",
    line: "By byte-by-byte comparison.",
    detail: "Strict byte-by-byte analysis. Guaranteed 100% accuracy. Finds fewer results because it only flags files with identical internal data.",
  },
];

export interface ScanConfigScreenProps {
  scanType: ScanType;
  setScanType: (value: ScanType) => void;
  selectionMode: SelectionMode;
  setSelectionMode: (value: SelectionMode) => void;
  fileTypes: FileTypes;
  setFileTypes: (value: FileTypes) => void;
}

export function ScanConfigScreen({ scanType, setScanType, selectionMode, setSelectionMode, fileTypes, setFileTypes }: ScanConfigScreenProps) {
  const [hoveredCategory, setHoveredCategory] = useState<CategoryKey | null>(null);
  const [hoveredMethod, setHoveredMethod] = useState<ScanType | null>(null);
  const toggle = (key: CategoryKey) => setFileTypes({ ...fileTypes, [key]: !fileTypes[key] });

  return (
    <div className="h-full flex flex-col p-6">
      <div className="mb-4">
        <h1 className="text-[20px] font-black tracking-tight text-metro-accent">Scan Configuration</h1>
        <p className="text-[11px] font-bold text-metro-darkgray">Customize the parameters for your duplicate search.</p>
      </div>
      <div className="flex gap-5 flex-1 min-h-0">
        <section className="flex-[3] min-w-0 flex flex-col bg-white border border-metro-gray rounded-2xl p-4">
          <h2 className="flex items-center gap-2 text-[12px] font-black uppercase tracking-[0.1em] text-metro-accent mb-3">
            <img src="file.svg" alt="" className="w-4 h-4" draggable={false} /> File Selection
          </h2>
          <div className="flex gap-3 mb-3">
            {SELECTION_MODES.map((mode) => (
              <label
                key={mode.value}
                className={`flex items-center gap-2 px-3 py-2 rounded-lg border cursor-pointer text-[11px] font-black uppercase tracking-[0.1em] ${
                  selectionMode === mode.value ? "border-metro-accent text-metro-accent bg-metro-accent/5" : "border-metro-gray text-metro-darkgray"
                }`}
              >
                <input
                  type="radio"
                  name="selectionMode"
                  value={mode.value}
                  checked={selectionMode === mode.value}
                  onChange={() => setSelectionMode(mode.value)}
                  className="accent-metro-accent"
                />
                {mode.label}
              </label>
            ))}
          </div>
          {selectionMode === "all" ? (
            <div className="flex-1 flex flex-col items-center justify-center gap-2 border-2 border-dashed border-metro-gray rounded-xl text-center p-4">
              <img src="right.svg" alt="" className="w-10 h-10" draggable={false} />
              <div className="text-[13px] font-black text-metro-accent uppercase tracking-[0.1em]">Total Scan Mode</div>
              <div className="text-[10px] font-bold text-metro-darkgray">Automatic analysis of all supported extensions.</div>
            </div>
          ) : (
            <div className="grid grid-cols-2 gap-2">
              {FILE_CATEGORIES.map((category) => (
                <div
                  key={category.key}
                  data-category={category.key}
                  onClick={() => toggle(category.key)}
                  onMouseEnter={() => setHoveredCategory(category.key)}
                  onMouseLeave={() => setHoveredCategory(null)}
                  className={`relative flex items-center gap-2 px-3 py-2 rounded-lg border cursor-pointer transition-colors ${
                    fileTypes[category.key] ? "border-metro-accent bg-metro-blue-light/50" : "border-metro-gray hover:bg-metro-hover"
                  }`}
                >
                  <img src={category.icon} alt="" className="w-5 h-5" draggable={false} />
                  <span className="flex-1 text-[11px] font-bold">{category.label}</span>
                  <input
                    type="checkbox"
                    checked={fileTypes[category.key]}
                    onChange={() => toggle(category.key)}
                    onClick={(e) => e.stopPropagation()}
                    className="accent-metro-accent"
                  />
                  {hoveredCategory === category.key && (
                    <div className="absolute left-full top-0 ml-2 z-30 w-[240px] bg-white border border-metro-gray rounded-xl shadow-xl p-3 pointer-events-none">
                      <div className="flex items-center gap-2 mb-1">
                        <img src={category.icon} alt="" className="w-4 h-4" draggable={false} />
                        <span className="text-[11px] font-black text-metro-accent">{category.label}</span>
                        <span className="ml-auto text-[9px] font-bold text-metro-darkgray">{`${category.extensions.length} Formats`}</span>
                      </div>
                      <div className="text-[9px] font-mono uppercase text-metro-darkgray break-words">
                        {category.extensions.map((e) => `.${e}`).join(", ")}
                      </div>
                    </div>
                  )}
                </div>
              ))}
            </div>
          )}
        </section>

        <section className="flex-[2] min-w-0 flex flex-col bg-white border border-metro-gray rounded-2xl p-4">
          <h2 className="flex items-center gap-2 text-[12px] font-black uppercase tracking-[0.1em] text-metro-accent mb-3">
            <img src="search.svg" alt="" className="w-4 h-4" draggable={false} /> Scan Methodology
          </h2>
          <div className="flex flex-col gap-3">
            {SCAN_METHODS.map((method) => (
              <label
                key={method.value}
                onMouseEnter={() => setHoveredMethod(method.value)}
                onMouseLeave={() => setHoveredMethod(null)}
                className={`relative flex items-start gap-3 p-3 rounded-xl border-2 cursor-pointer transition-colors ${
                  scanType === method.value ? "border-metro-accent bg-[#f8fbff]" : "border-metro-gray hover:bg-metro-hover"
                }`}
              >
                <input
                  type="radio"
                  name="scanType"
                  value={method.value}
                  checked={scanType === method.value}
                  onChange={() => setScanType(method.value)}
                  className="mt-1 accent-metro-accent"
                />
                <div>
                  <div className="text-[12px] font-black uppercase tracking-[0.1em] text-metro-accent">{method.title}</div>
                  <div className="text-[10px] font-bold text-metro-darkgray">{method.line}</div>
                </div>
                {hoveredMethod === method.value && (
                  <div className="absolute right-full top-0 mr-2 z-30 w-[220px] bg-white border border-metro-gray rounded-xl shadow-xl p-3 pointer-events-none">
                    <div className="text-[11px] font-black text-metro-accent mb-1">{method.title}</div>
                    <div className="text-[10px] font-bold text-metro-darkgray leading-snug">{method.detail}</div>
                  </div>
                )}
              </label>
            ))}
          </div>
        </section>
      </div>
    </div>
  );
}
