// The records that the program's commands answer and its events carry, as the pages read them.

export interface FileInfo {
  id: string;
  name: string;
  path: string;
  full_path: string;
  size: number;
  formatted_size: string;
  extension: string;
}

export interface DuplicateGroup {
  id: string;
  group_name: string;
  size_matches: string;
  match_percentage: string;
  comparison_method: string;
  total_size: number;
  formatted_total_size: string;
  files: FileInfo[];
}

export interface ScanProgress {
  progress: number;
  current_file: string;
}

export interface ScanResult {
  groups?: DuplicateGroup[];
  skipped_files?: string[];
}

export interface ActionProgress {
  progress: number;
  current_file: string;
  action: string;
}

export interface ActionResult {
  successful: string[];
  failed: [string, string][];
}

export interface SystemIcon {
  width: number;
  height: number;
  rgba: number[];
}

export interface PathInfo {
  is_dir: boolean;
  size: number;
}

export interface SystemDrive {
  id: string;
  name: string;
  mount_point: string;
  is_removable: boolean;
  total_space: number;
}

export type ScanType = "quick" | "deep";
export type ScanDepth = "all" | "top";
export type SelectionMode = "all" | "custom";
