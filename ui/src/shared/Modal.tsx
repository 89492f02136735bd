import type { ReactNode } from "react";

export interface ModalProps {
  /** Stacking layer; later dialogs stand above earlier ones. */
  layer: "shell" | "action" | "progress";
  /** Scrim darkness: 40 % for most dialogs, 60 % for the export progress. */
  dim?: 40 | 60;
  children: ReactNode;
}

const LAYER_CLASS = { shell: "z-[60]", action: "z-[70]", progress: "z-[80]" } as const;

/** The full-window scrim with a blurred backdrop that every dialog stands on. */
export function Modal({ layer, dim = 40, children }: ModalProps) {
  return (
    <div
      className={`fixed inset-0 ${LAYER_CLASS[layer]} flex items-center justify-center p-6 backdrop-blur-[4px] ${dim === 60 ? "bg-black/60" : "bg-black/40"}`}
      role="dialog"
      aria-modal="true"
    >
      {children}
    </div>
  );
}
