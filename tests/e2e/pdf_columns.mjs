// Reads a report PDF back the way a user's tools do, with pdftotext (poppler-utils): the text of
// each table column, page by page. The columns are found by their head words.
import { execFileSync } from 'node:child_process';

const HEADS = { id: 'ID', name: 'Filename', path: 'Full', size: 'Size', match: 'Match', method: 'Method' };
const HEAD_TEXT = { id: 'ID', name: 'Filename', path: 'Full Path', size: 'Size', match: 'Match %', method: 'Method' };

function pdftotext(file, args) {
  return execFileSync('pdftotext', [...args, file, '-'], { encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 });
}

// pdftotext marks each right-to-left run it puts back into reading order with embedding
// controls (U+202A to U+202E); a page with many right-to-left letters also carries
// left-to-right marks (U+200E) that keep it read from left to right. Neither is part of the text.
const withoutDirectionMarks = (text) => text.replace(/[\u200e\u202a-\u202e]/g, '');

/**
 * The lines of every column on every page: { pages, columns: { path: [[lines of page 1], ...], ... } }.
 * Blank lines, the head row and what stands above it are left out.
 */
export function readColumns(file) {
  const bbox = pdftotext(file, ['-bbox', '-f', '1', '-l', '1']);
  const width = Number(/<page width="([\d.]+)" height="([\d.]+)"/.exec(bbox)[1]);
  const height = Number(/<page width="[\d.]+" height="([\d.]+)"/.exec(bbox)[1]);
  const left = {};
  for (const [key, word] of Object.entries(HEADS)) {
    const m = new RegExp(`<word xMin="([\\d.]+)"[^>]*>${word}</word>`).exec(bbox);
    if (!m) throw new Error(`no head "${word}" on page 1`);
    left[key] = Number(m[1]);
  }
  const keys = Object.keys(HEADS).sort((a, b) => left[a] - left[b]);
  const pages = (pdftotext(file, []).match(/\f/g) ?? []).length;
  const columns = {};
  keys.forEach((key, i) => {
    // From just before the column's text to just before the next column's text (the cell padding
    // of 5 points lies between them).
    const x0 = Math.floor(left[key] - 2);
    const x1 = i + 1 < keys.length ? Math.floor(left[keys[i + 1]] - 2) : Math.ceil(width);
    const text = pdftotext(file, ['-x', String(x0), '-y', '0', '-W', String(x1 - x0), '-H', String(Math.ceil(height))]);
    columns[key] = withoutDirectionMarks(text)
      .split('\f')
      .slice(0, pages)
      .map((page) => {
        // Whatever stands above the head row (the title and date line on page 1) is not the column's.
        const lines = page.split('\n');
        return lines.slice(lines.findIndex((line) => line.trim() === HEAD_TEXT[key]) + 1).filter((line) => line.trim() !== '');
      });
  });
  return { pages, columns };
}

/**
 * The full paths of one page's path column: a path's line starts with "/", its continuation
 * lines do not (the report never breaks a line before a "/"). Throws when a page starts with a
 * continuation, that is, a row broken by the page end.
 */
export function pathsOfPage(lines) {
  const paths = [];
  for (const line of lines) {
    if (line.startsWith('/')) paths.push(line);
    else if (paths.length === 0) throw new Error(`a page starts with part of a path: ${JSON.stringify(line)}`);
    else paths[paths.length - 1] += line;
  }
  return paths;
}

/**
 * The full paths in the text of whole pages as pdftotext gives it by default (no cropping): it
 * sets each path cell apart as a block of its own lines, between blank lines.
 */
export function pathsOfText(text) {
  return withoutDirectionMarks(text)
    .split(/\n\s*\n|\f/)
    .map((block) => block.split('\n').filter((line) => line.trim() !== ''))
    .filter((lines) => lines.length > 0 && lines[0].startsWith('/'))
    .map((lines) => lines.join(''));
}
