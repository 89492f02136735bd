export type ColumnKey = 'id' | 'name' | 'path' | 'size' | 'match' | 'method';
export function readColumns(file: string): { pages: number; columns: Record<ColumnKey, string[][]> };
export function pathsOfPage(lines: string[]): string[];
export function pathsOfText(text: string): string[];
