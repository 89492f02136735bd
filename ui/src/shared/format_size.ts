const UNITS = ["Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

/**
 * Byte count to display text on base 1024, rounded to `decimals` places with trailing zeros
 * dropped: 1536 -> "1.5 KB", 0 (or not a number) -> "0 Bytes". Pure.
 */
export function formatSize(bytes: number, decimals = 2): string {
  if (!bytes || Number.isNaN(bytes)) return "0 Bytes";
  const places = decimals < 0 ? 0 : decimals;
  const index = Math.floor(Math.log(bytes) / Math.log(1024));
  const value = parseFloat((bytes / Math.pow(1024, index)).toFixed(places));
  return `${value} ${UNITS[index] ?? ""}`;
}
