import { useState } from "react";
import { MenuArrow } from "../../shared/MenuArrow";
import type { ActionMode } from "./file_actions";

export interface RemoveMenuProps {
  disabled: boolean;
  bin: string;
  onChoose: (mode: ActionMode) => void;
}

/** The footer's "Remove Selected" button and its upward menu of the three actions. */
export function RemoveMenu({ disabled, bin, onChoose }: RemoveMenuProps) {
  const [open, setOpen] = useState(false);
  const choose = (mode: ActionMode) => {
    setOpen(false);
    onChoose(mode);
  };
  const items: { mode: ActionMode; label: string; icon: string; danger?: boolean }[] = [
    { mode: "permanent", label: "Permanently Delete", icon: "/delete.svg", danger: true },
    { mode: "trash", label: `Move to ${bin}`, icon: "/win-recycle.svg" },
    { mode: "move", label: "Move to Folder...", icon: "/folder.svg" },
  ];
  return (
    <div className="relative">
      {open && <div className="fixed inset-0 z-40" onClick={() => setOpen(false)} data-testid="remove-menu-away" />}
      <button
        type="button"
        disabled={disabled}
        onClick={() => setOpen(!open)}
        className="relative z-50 h-10 px-4 rounded-md bg-[#dc2626] hover:bg-[#b91c1c] text-white text-[11px] font-black uppercase tracking-[0.1em] disabled:opacity-50 disabled:cursor-not-allowed flex items-center gap-2"
        data-testid="remove-selected"
      >
        Remove Selected <MenuArrow open={open} />
      </button>
      {open && (
        <div className="absolute bottom-full right-0 mb-2 z-50 w-[208px] bg-white border border-metro-gray rounded-xl shadow-xl overflow-hidden py-1" role="menu">
          {items.map((item) => (
            <button
              key={item.mode}
              type="button"
              role="menuitem"
              data-action={item.mode}
              onClick={() => choose(item.mode)}
              className={`w-full flex items-center gap-3 px-4 py-2 text-left text-[11px] font-bold ${item.danger ? "text-[#dc2626] hover:bg-[#fef2f2]" : "hover:bg-metro-hover"}`}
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
