// The calling window's controls, through the platform's window facility.
import { invoke, listen, type UnlistenFn } from "./channel";

export interface LogicalSize {
  width: number;
  height: number;
}

/** One drag-and-drop event of the window's file drop target. */
export interface DragDropEvent {
  type: "enter" | "over" | "drop" | "leave" | "cancel";
  paths: string[];
  position?: { x: number; y: number };
}

/** The label of the main page's window. */
export const MAIN_WINDOW_LABEL = "main";

/** Window operations; each resolves when done and rejects with the platform's failure text. */
export interface AppWindow {
  readonly label: string;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  setResizable(value: boolean): Promise<void>;
  setSize(size: LogicalSize): Promise<void>;
  setMinSize(size: LogicalSize | null): Promise<void>;
  setMaxSize(size: LogicalSize | null): Promise<void>;
  center(): Promise<void>;
  setAlwaysOnTop(value: boolean): Promise<void>;
  startDragging(): Promise<void>;
  /** Listens to the window's file drops; resolves to the function that stops listening. */
  onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn>;
}

const done = async (p: Promise<unknown>): Promise<void> => {
  await p;
};

/** The window of the calling page (the platform knows which one; the label names it for events). */
export function currentWindow(label: string = MAIN_WINDOW_LABEL): AppWindow {
  return {
    label,
    minimize: () => done(invoke("window:minimize")),
    toggleMaximize: () => done(invoke("window:toggle_maximize")),
    close: () => done(invoke("window:close")),
    setResizable: (value) => done(invoke("window:set_resizable", { value })),
    setSize: (size) => done(invoke("window:set_size", { width: size.width, height: size.height })),
    setMinSize: (size) => done(invoke("window:set_min_size", { size })),
    setMaxSize: (size) => done(invoke("window:set_max_size", { size })),
    center: () => done(invoke("window:center")),
    setAlwaysOnTop: (value) => done(invoke("window:set_always_on_top", { value })),
    startDragging: () => done(invoke("window:start_dragging")),
    onDragDropEvent: (handler) =>
      listen<DragDropEvent>("twinsift://drag-drop", (payload) => handler({ ...payload, paths: payload.paths ?? [] }), { target: label }),
  };
}
