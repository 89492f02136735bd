// Group records for the page tests.
import type { DuplicateGroup } from "../shared/records";

/** A group `id` with one file per size, ids "<prefix>/f<i>". */
export function group(id: string, sizes: number[], prefix = `/d${id}`): DuplicateGroup {
  return {
    id,
    group_name: `g${id}`,
    size_matches: `${sizes.length} ITEMS`,
    match_percentage: "100%",
    comparison_method: "Byte-by-Byte (SHA-256)",
    total_size: 0,
    formatted_total_size: "",
    files: sizes.map((size, i) => ({
      id: `${prefix}/f${i}`,
      name: `f${i}`,
      path: prefix,
      full_path: `${prefix}/f${i}`,
      size,
      formatted_size: `${size}`,
      extension: "",
    })),
  };
}
