import { Modal } from "../../shared/Modal";
import type { ProgressData } from "./file_actions";

export interface ActionProgressDialogProps {
  isOpen: boolean;
  progressData: ProgressData | null;
  onCancel: () => void;
}

export function ActionProgressDialog({ isOpen, progressData, onCancel }: ActionProgressDialogProps) {
  if (!isOpen) return null;
  const progress = progressData?.progress ?? 0;
  const cancelling = progressData?.cancelling === true;
  return (
    <Modal layer="progress">
      <div className="w-[400px] bg-white rounded-3xl border border-metro-gray shadow-2xl p-6" data-testid="action-progress">
        <div className="flex items-center gap-3 mb-3">
          <img src="/logo.png" alt="" className="w-10 h-10 animate-pulse" draggable={false} />
          <div className="min-w-0">
            <h2 className="text-[14px] font-black text-metro-accent">{progressData?.action}</h2>
            <div className="text-[10px] font-mono text-metro-darkgray truncate">{progressData?.current_file || "Preparing items..."}</div>
          </div>
        </div>
        <div className="relative h-2 rounded-full bg-metro-blue-light overflow-hidden">
          <div className="relative h-full bg-metro-accent transition-[width] duration-300 overflow-hidden" style={{ width: `${Math.max(2, progress)}%` }}>
            <div className="absolute inset-0 bg-gradient-to-r from-transparent via-white/40 to-transparent animate-pulse" />
          </div>
        </div>
        <div className="flex justify-between mt-2 text-[10px] font-black uppercase tracking-[0.1em] text-metro-darkgray">
          <span>{`${Math.floor(progress)}% Complete`}</span>
          <span>{cancelling ? "Cancelling..." : "Please wait..."}</span>
        </div>
        {!cancelling && (
          <div className="flex justify-center mt-3">
            <button type="button" onClick={onCancel} className="px-3 py-1 rounded-md border border-metro-gray text-[10px] font-black uppercase hover:bg-[#f8f8f8]">
              Cancel
            </button>
          </div>
        )}
      </div>
    </Modal>
  );
}
