// Page-side file writes and folder creation through the platform's file-system facility.
import { invoke } from "./channel";

/** Writes `contents` as UTF-8, replacing any file at `path`. Rejects with the failure text. */
export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke("fs:write_text_file", { path, contents });
}

/** Base64 of bytes, in slices so that large documents do not overflow the argument list. */
export function toBase64(data: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < data.length; i += step) binary += String.fromCharCode(...data.subarray(i, i + step));
  return btoa(binary);
}

/** Writes bytes, replacing any file at `path`. Rejects with the failure text. */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke("fs:write_file", { path, data: toBase64(data) });
}

/** Creates a folder; with `recursive` also its missing parents. Rejects with the failure text. */
export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invoke("fs:mkdir", { path, recursive: options.recursive ?? false });
}

/** Whether something exists at `path`. */
export function exists(path: string): Promise<boolean> {
  return invoke("fs:exists", { path });
}
