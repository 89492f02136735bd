import type { MouseEvent } from "react";
import type { AppWindow } from "../platform/window";
import type { Platform } from "../shared/user_agent";

export interface TitleBarProps {
  platform: Platform;
  appWindow: AppWindow;
  onClose: () => void;
}

// Only elements that carry the marker move the window, so the buttons beside them keep working.
const DRAG = { "data-drag-region": "" };
const isDragRegion = (e: MouseEvent) => e.target instanceof Element && e.target.hasAttribute("data-drag-region");

function MacButton({ colour, border, title, sign, onClick }: { colour: string; border: string; title: string; sign: string; onClick: () => void }) {
  return (
    <button
      type="button"
      title={title}
      onClick={onClick}
      className="group w-3 h-3 rounded-full border flex items-center justify-center hover:brightness-90"
      style={{ backgroundColor: colour, borderColor: border }}
    >
      <span className="text-[6px] leading-none text-black/50 opacity-0 group-hover:opacity-100">{sign}</span>
    </button>
  );
}

/** The page-drawn title bar: a drag region with the brand and the window buttons. */
export function TitleBar({ platform, appWindow, onClose }: TitleBarProps) {
  const fail = (what: string) => (error: unknown) => console.error(`Failed to ${what} the window:`, error);
  const minimize = () => void appWindow.minimize().catch(fail("minimize"));
  const toggleMaximize = () => void appWindow.toggleMaximize().catch(fail("maximize"));
  const brand = (
    <div className="flex items-center gap-2 h-full" {...DRAG}>
      <img src="/logo.png" alt="" className="w-5 h-5" draggable={false} {...DRAG} />
      <span className="text-[14px] font-semibold tracking-tight" {...DRAG}>
        Quillmoor Twinsift
      </span>
    </div>
  );
  return (
    <header
      className="h-8 shrink-0 flex items-center justify-between bg-white border-b border-[#f5f5f5] select-none"
      data-testid="title-bar"
      {...DRAG}
      onMouseDown={(e) => {
        if (e.button === 0 && isDragRegion(e) && e.detail === 1) void appWindow.startDragging().catch(fail("drag"));
      }}
      onDoubleClick={(e) => {
        if (isDragRegion(e)) toggleMaximize();
      }}
    >
      {platform === "macos" ? (
        <div className="flex items-center gap-4 pl-3 h-full">
          <div className="flex items-center gap-2">
            <MacButton colour="#ff5f56" border="#e0443e" title="Close" sign="✕" onClick={onClose} />
            <MacButton colour="#ffbd2e" border="#dea123" title="Minimize" sign="−" onClick={minimize} />
            <MacButton colour="#27c93f" border="#1aab2f" title="Zoom" sign="▢" onClick={toggleMaximize} />
          </div>
          {brand}
        </div>
      ) : (
        <>
          <div className="pl-3 h-full">{brand}</div>
          <div className="flex items-center h-full">
            <div className="w-px h-4 bg-metro-gray/40" />
            <button type="button" title="Minimize" onClick={minimize} className="w-10 h-full hover:bg-metro-hover text-[12px]">
              —
            </button>
            <button type="button" title="Maximize" onClick={toggleMaximize} className="w-10 h-full hover:bg-metro-hover text-[14px]">
              ▢
            </button>
            <button type="button" title="Close" onClick={onClose} data-testid="window-close" className="w-10 h-full rounded-tr-[12px] hover:bg-[#e81123] hover:text-white text-[12px]">
              ✕
            </button>
          </div>
        </>
      )}
    </header>
  );
}
