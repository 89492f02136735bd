// What the pages learn from the web view's user agent.

export type Platform = "macos" | "windows" | "linux";

/** The system for the title-bar layout: "mac" anywhere means macOS, then "win", else Linux. */
export function detectPlatform(userAgent: string): Platform {
  const ua = userAgent.toLowerCase();
  if (ua.includes("mac")) return "macos";
  if (ua.includes("win")) return "windows";
  return "linux";
}

/** The name of the system trash in the action texts: "Trash" for a Mac user agent. */
export function trashWord(userAgent: string): string {
  return userAgent.includes("Mac") ? "Trash" : "Recycle Bin";
}
