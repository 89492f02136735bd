import { useState } from "react";
import { MenuArrow } from "../../shared/MenuArrow";
import type { ExportFormat } from "./report";

export interface ExportMenuProps {
  format: ExportFormat;
  onExport: (format: ExportFormat) => void;
}

const ITEMS: { format: ExportFormat; label: string; icon: string }[] = [
  { format: "csv", label: "Export as CSV", icon: "/csv.svg" },
  { format: "pdf", label: "Export as PDF", icon: "/pdf.svg" },
];

/** The footer's export button and its upward menu of the two formats. */
export function ExportMenu({ format, onExport }: ExportMenuProps) {
  const [open, setOpen] = useState(false);
  return (
    <div className="relative">
      {open && <div className="fixed inset-0 z-40" onClick={() => setOpen(false)} />}
      <button
        type="button"
        onClick={() => setOpen(!open)}
        data-testid="export-button"
        className={`relative z-50 h-9 px-2 rounded-md border-2 flex items-center gap-2 text-[10px] font-black uppercase tracking-[0.1em] ${open ? "border-metro-accent text-metro-accent" : "border-metro-gray hover:bg-[#f8f8f8]"}`}
      >
        <img src={format === "csv" ? "/csv.svg" : "/pdf.svg"} alt="" className="w-4 h-4" draggable={false} />
        {`${format.toUpperCase()} Export`}
        <MenuArrow open={open} />
      </button>
      {open && (
        <div className="absolute bottom-full right-0 mb-2 z-50 w-[144px] bg-white border border-metro-gray rounded-xl shadow-xl overflow-hidden py-1" role="menu">
          {ITEMS.map((item) => (
            <button
              key={item.format}
              type="button"
              role="menuitem"
              data-export={item.format}
              onClick={() => {
                setOpen(false);
                onExport(item.format);
              }}
              className="w-full flex items-center gap-2 px-3 py-2 text-left text-[11px] font-bold hover:bg-metro-hover"
            >
              <img src={item.icon} alt="" className="w-4 h-4" draggable={false} />
              {item.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
