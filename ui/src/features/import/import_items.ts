// Import items: what the user picked or dropped, as the import list shows it and the scan takes it.
import { getPathInfo } from "../../shared/backend";
import { formatSize } from "../../shared/format_size";
import type { PathInfo } from "../../shared/records";
import { basename, dirname } from "../../platform/path";

export interface ImportItem {
  id: number;
  name: string;
  path: string;
  /** Display text: a formatted size, "Unknown" or "--". */
  size: string;
  fullPath: string;
  isFolder: boolean;
}

export type ImportSource = "files" | "folder" | "system";

/** The look-ups an item needs; the platform's by default, replaceable for tests. */
export interface PathLookups {
  basename(path: string): Promise<string>;
  dirname(path: string): Promise<string>;
  getPathInfo(path: string): Promise<PathInfo | null>;
}

export const platformLookups: PathLookups = { basename, dirname, getPathInfo };

// The ids given so far: next to the time, a double keeps only about twelve bits of the fraction,
// so items made in one millisecond (a drop of several paths) can draw the same id, and removing
// one would remove the other.
const issuedIds = new Set<number>();

/** An item id: the current time in milliseconds plus a random fraction, never one given before. */
export function newItemId(): number {
  let id = Date.now() + Math.random();
  while (issuedIds.has(id)) id += Math.max(Number.EPSILON * id, Number.MIN_VALUE);
  issuedIds.add(id);
  return id;
}

/** Whether the last component of a path (split at "/" or "\") looks like a folder: no ".". */
export function looksLikeFolder(path: string): boolean {
  const parts = path.split(/[\\/]/);
  return !(parts[parts.length - 1] ?? "").includes(".");
}

/**
 * Items for paths chosen in the open dialog, in the dialog's order. The size is "Unknown" for a
 * file (or "--" for a folder) whose information is missing; a failed look-up is also logged.
 * Rejects only when a base-name or parent look-up fails.
 */
export async function itemsFromPicks(paths: string[], isFolder: boolean, lookups: PathLookups = platformLookups): Promise<ImportItem[]> {
  const missing = isFolder ? "--" : "Unknown";
  return Promise.all(
    paths.map(async (fullPath) => {
      const [name, path, size] = await Promise.all([
        lookups.basename(fullPath),
        lookups.dirname(fullPath),
        lookups.getPathInfo(fullPath).then(
          (info) => (info ? formatSize(info.size) : missing),
          (error: unknown) => {
            console.error("Failed to get path info:", error);
            return missing;
          },
        ),
      ]);
      return { id: newItemId(), name, path, size, fullPath, isFolder };
    }),
  );
}

/**
 * Items for dropped paths, in drop order: kind and size from the path's information, or "--"
 * and a guess from the name when it is missing or its look-up fails (logged).
 */
export async function itemsFromDrop(paths: string[], lookups: PathLookups = platformLookups): Promise<ImportItem[]> {
  return Promise.all(
    paths.map(async (fullPath) => {
      const [name, path, info] = await Promise.all([
        lookups.basename(fullPath),
        lookups.dirname(fullPath),
        lookups.getPathInfo(fullPath).catch((error: unknown) => {
          console.error("Failed to get path info:", error);
          return null;
        }),
      ]);
      const item: ImportItem = info
        ? { id: newItemId(), name, path, size: formatSize(info.size ?? 0), fullPath, isFolder: info.is_dir }
        : { id: newItemId(), name, path, size: "--", fullPath, isFolder: looksLikeFolder(fullPath) };
      return item;
    }),
  );
}

/**
 * The import source that a drop switches to: "folder" when the first path is a folder, else
 * "files" (also when its information is missing or the look-up fails, which is logged).
 */
export async function sourceForDrop(firstPath: string, lookups: PathLookups = platformLookups): Promise<ImportSource> {
  try {
    const info = await lookups.getPathInfo(firstPath);
    return info?.is_dir ? "folder" : "files";
  } catch (error) {
    console.error("Failed to get path info:", error);
    return "files";
  }
}

/** The overlay kind while something is dragged over the window: decided by the first path. */
export function overlayKindFor(paths: string[]): "files" | "folder" {
  const first = paths[0];
  return first !== undefined && looksLikeFolder(first) ? "folder" : "files";
}
