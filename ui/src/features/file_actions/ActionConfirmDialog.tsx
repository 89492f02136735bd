import { Modal } from "../../shared/Modal";
import { confirmTexts, type ActionMode } from "./file_actions";

export interface ActionConfirmDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => void;
  fileCount: number;
  totalSize: string;
  mode: ActionMode;
  targetPath: string;
  onBrowse: () => void;
  bin: string;
}

export function ActionConfirmDialog({ isOpen, onClose, onConfirm, fileCount, totalSize, mode, targetPath, onBrowse, bin }: ActionConfirmDialogProps) {
  if (!isOpen) return null;
  const texts = confirmTexts(mode, fileCount, totalSize, bin);
  return (
    <Modal layer="action">
      <div className="w-full max-w-[380px] bg-white rounded-3xl border border-metro-gray shadow-2xl p-6" data-testid="action-confirm">
        <div className="flex items-center gap-2 mb-4">
          <img src={texts.icon} alt="" className="w-6 h-6" draggable={false} />
          <span className="text-[10px] font-black uppercase tracking-[0.2em] text-metro-darkgray">Confirmation</span>
        </div>
        <div className="text-center mb-4">
          <h2 className="text-[18px] font-black mb-1">{texts.title}</h2>
          <p className="text-[11px] font-bold text-metro-darkgray" data-testid="action-confirm-text">{texts.description}</p>
        </div>
        {mode === "move" && (
          <div className="mb-4 rounded-xl border border-metro-gray bg-metro-blue-light/50 p-3">
            <div className="flex items-center justify-between mb-1">
              <span className="text-[9px] font-black uppercase tracking-[0.15em] text-metro-darkgray">Move Destination:</span>
              <button type="button" onClick={onBrowse} className="flex items-center gap-1 text-[10px] font-black text-metro-accent hover:underline">
                <img src="/folder.svg" alt="" className="w-3 h-3" draggable={false} /> Change Folder
              </button>
            </div>
            <div className="text-[10px] font-mono break-all line-clamp-2" data-testid="move-target">{targetPath}</div>
          </div>
        )}
        <div className="flex gap-3">
          <button type="button" onClick={onClose} className="flex-1 h-10 rounded-lg border-2 border-metro-gray hover:bg-[#f8f8f8] text-[11px] font-black uppercase tracking-[0.1em]">
            No, Cancel
          </button>
          <button
            type="button"
            onClick={onConfirm}
            data-testid="action-confirm-button"
            className={`flex-1 h-10 rounded-lg text-white text-[11px] font-black uppercase tracking-[0.1em] hover:bg-black ${mode === "permanent" ? "bg-[#dc2626]" : "bg-metro-accent"}`}
          >
            {texts.confirm}
          </button>
        </div>
      </div>
    </Modal>
  );
}
