// Path operations through the platform's path facility (the platform knows the system's rules).
import { invoke } from "./channel";

/** The user's desktop folder. Rejects when the system has none. */
export function desktopDir(): Promise<string> {
  return invoke("path:desktop_dir");
}

/** Joins path components. */
export function join(...paths: string[]): Promise<string> {
  return invoke("path:join", { paths });
}

/** The parent folder of `path`. */
export function dirname(path: string): Promise<string> {
  return invoke("path:dirname", { path });
}

/** The last component of `path`. */
export function basename(path: string): Promise<string> {
  return invoke("path:basename", { path });
}
