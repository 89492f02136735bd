// File icons: the fallback pictures by file kind, and the page-wide cache of loaded icons.
import { getSystemIcon } from "./backend";
import type { SystemIcon } from "./records";

const PICTURE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg"]);
const ARCHIVE_EXTENSIONS = new Set(["zip", "rar", "7z", "tar", "gz", "dmg", "pkg"]);
const SETUP_EXTENSIONS = new Set(["exe", "msi"]);

/** The icon path shown for a name until (or instead of) the system's icon. Pure. */
export function fallbackIconFor(name: string, isFolder: boolean): string {
  if (isFolder) return "/folder.svg";
  // A name without a dot counts as its own extension, so it falls through to the document.
  const extension = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  if (extension === "pdf") return "/pdf.svg";
  if (PICTURE_EXTENSIONS.has(extension)) return "/png.svg";
  if (ARCHIVE_EXTENSIONS.has(extension)) return "/archive.svg";
  if (SETUP_EXTENSIONS.has(extension)) return "/configure.svg";
  return "/file.svg";
}

/**
 * Turns a system icon into a PNG data address through an off-screen canvas. Throws when the
 * pixel count does not match the size or no canvas can be made. Page thread.
 */
export function systemIconToDataUrl(icon: SystemIcon): string {
  const pixels = new Uint8ClampedArray(icon.rgba);
  if (pixels.length !== icon.width * icon.height * 4 || pixels.length === 0) {
    throw new Error(`icon of ${icon.width} x ${icon.height} carries ${pixels.length} bytes`);
  }
  const canvas = document.createElement("canvas");
  canvas.width = icon.width;
  canvas.height = icon.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2D canvas context");
  context.putImageData(new ImageData(pixels, icon.width, icon.height), 0, 0);
  return canvas.toDataURL("image/png");
}

// One map for the whole page, from the full path (or the name where there is none) to an image
// source. Never emptied: a key, once known, is never asked of the platform again.
const iconCache = new Map<string, string>();

/** The cached image source of a key, if any. */
export function cachedIcon(key: string): string | undefined {
  return iconCache.get(key);
}

/**
 * Resolves the image source for a file and caches it: the system's icon as a PNG data address,
 * or the fallback when there is no path, no icon, or the look-up fails (a console warning).
 * Never rejects.
 */
export async function loadIcon(path: string, isFolder: boolean, fallbackName: string): Promise<string> {
  const key = path || fallbackName;
  const cached = iconCache.get(key);
  if (cached !== undefined) return cached;
  const fallback = fallbackIconFor(fallbackName, isFolder);
  let source = fallback;
  if (path) {
    try {
      const icon = await getSystemIcon(path);
      source = icon ? systemIconToDataUrl(icon) : fallback;
    } catch (error) {
      console.warn("Failed to load native icon for " + path, error);
      source = fallback;
    }
  }
  iconCache.set(key, source);
  return source;
}
