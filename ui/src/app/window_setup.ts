// The main window's set-up when the page starts.
import type { AppWindow } from "../platform/window";

export const MAIN_SIZE = { width: 800, height: 600 };
/** How long the window stays above others after it appears. */
export const ON_TOP_MS = 2000;

/**
 * Sizes the window to 800 x 600 (also its minimum), centres it and keeps it on top for 2 s.
 * Each step is awaited; the first failure ends the sequence (no timer) and is logged.
 */
export async function setUpWindow(win: AppWindow): Promise<void> {
  try {
    await win.setResizable(true);
    await win.setMinSize(null);
    await win.setMaxSize(null);
    await win.setSize(MAIN_SIZE);
    await win.setMinSize(MAIN_SIZE);
    await win.setMaxSize(null);
    await win.center();
    await win.setAlwaysOnTop(true);
    setTimeout(() => {
      win.setAlwaysOnTop(false).catch((error: unknown) => console.error("Window setup failed:", error));
    }, ON_TOP_MS);
  } catch (error) {
    console.error("Window setup failed:", error);
  }
}
