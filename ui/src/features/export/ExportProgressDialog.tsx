import { Modal } from "../../shared/Modal";
import type { ExportFormat } from "./report";

export interface ExportProgressDialogProps {
  isOpen: boolean;
  progress: number;
  status: string;
  totalItems: number;
  format: ExportFormat;
}

export function ExportProgressDialog({ isOpen, progress, status, totalItems, format }: ExportProgressDialogProps) {
  if (!isOpen) return null;
  const done = Math.round((progress / 100) * totalItems);
  return (
    <Modal layer="progress" dim={60}>
      <div className="w-full max-w-[400px] bg-white rounded-[32px] shadow-2xl p-8 text-center" data-testid="export-progress">
        <div className="relative mx-auto mb-4 w-16 h-16 rounded-2xl border border-metro-gray overflow-hidden flex items-center justify-center">
          <div className="absolute inset-y-0 left-0 bg-metro-accent/20 transition-[width] duration-300" style={{ width: `${progress}%` }} />
          <img src={format === "csv" ? "/csv.svg" : "/pdf.svg"} alt="" className="relative w-8 h-8" draggable={false} />
        </div>
        <h2 className="text-[16px] font-black italic uppercase tracking-[0.1em] mb-1">Exporting Results...</h2>
        <p className="text-[11px] font-bold text-metro-darkgray mb-4" data-testid="export-status">{status}</p>
        <div className="flex justify-between text-[10px] font-black uppercase tracking-[0.1em] text-metro-darkgray mb-1">
          <span>{`Progress: ${Math.floor(progress)}%`}</span>
          <span>{`${done} / ${totalItems}`}</span>
        </div>
        <div className="h-2 rounded-full bg-metro-blue-light overflow-hidden">
          <div
            className="h-full rounded-full bg-gradient-to-r from-metro-accent to-[#005a9e] shadow-[0_0_10px_rgb(0,120,215)] transition-[width] duration-300 ease-out"
            style={{ width: `${progress}%` }}
          />
        </div>
        <p className="mt-4 text-[9px] font-bold text-metro-darkgray/80">Please do not close the application while export is in progress.</p>
      </div>
    </Modal>
  );
}
