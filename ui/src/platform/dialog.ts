// Native dialogs through the platform's dialog facility. A cancelled dialog answers null.
import { invoke } from "./channel";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}

/** Picks files or one folder: null when cancelled, a path, or a list of paths with `multiple`. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("dialog:open", { ...options, multiple: options.multiple ?? false, directory: options.directory ?? false });
}

/** Asks where to save a file: the chosen path, or null when cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("dialog:save", { ...options, filters: options.filters ?? [] });
}

/** A yes-or-no question; true for yes. */
export function ask(message: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke("dialog:ask", { message, ...options });
}

/** An OK-or-cancel question; true for OK. */
export function confirm(message: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke("dialog:confirm", { message, ...options });
}

/** A message with one button. */
export async function message(text: string, options: MessageDialogOptions = {}): Promise<void> {
  await invoke("dialog:message", { message: text, ...options });
}
