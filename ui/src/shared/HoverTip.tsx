import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

const DELAY_MS = 600;

export interface HoverTipProps {
  /** The full text shown under the pointer. */
  tip: string;
  className?: string;
  children: ReactNode;
}

/**
 * A text with a tooltip of the page's own, below every dialog. The web view's native tooltip
 * (the title attribute) is a separate window: once shown it stays drawn over a dialog that opens
 * under a resting pointer, such as the move progress.
 */
export function HoverTip({ tip, className, children }: HoverTipProps) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const hide = () => {
    clearTimeout(timer.current);
    setAt(null);
  };
  return (
    <span
      className={className}
      data-tip={tip}
      onMouseEnter={(event) => {
        const target = event.currentTarget;
        clearTimeout(timer.current);
        timer.current = setTimeout(() => {
          const box = target.getBoundingClientRect();
          setAt({ x: box.left, y: box.bottom + 4 });
        }, DELAY_MS);
      }}
      onMouseLeave={hide}
      onMouseDown={hide}
      onWheel={hide}
    >
      {children}
      {at &&
        createPortal(
          <span
            role="tooltip"
            className="fixed z-[55] max-w-[480px] px-2 py-1 rounded bg-metro-darkgray text-white text-[10px] font-bold not-italic break-all pointer-events-none shadow"
            style={{ left: at.x, top: at.y }}
          >
            {tip}
          </span>,
          document.body,
        )}
    </span>
  );
}
