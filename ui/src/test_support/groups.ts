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

/**
 * The pieces the program would send for an answer of `groups` (and `skipped`) when `batches`
 * (texts by kept number) carried them: each group that a batch holds with the same text is
 * referred to, [kept number, UTF-16 start, length], the rest go as literal text.
 */
export function piecesOf(groups: DuplicateGroup[], batches: Map<number, string>, skipped: string[] = []): (string | [number, number, number])[] {
  const pieces: (string | [number, number, number])[] = ['{"groups":['];
  groups.forEach((g, i) => {
    if (i > 0) pieces.push(",");
    const text = JSON.stringify(g);
    const found = [...batches].find(([, batch]) => batch.includes(text));
    pieces.push(found ? [found[0], found[1].indexOf(text), text.length] : text);
  });
  pieces.push(`],"skipped_files":${JSON.stringify(skipped)}}`);
  return pieces;
}
