#!/usr/bin/env node
// The PDF report's cost for a large list: builds the report of GROUPS groups of two files (the
// page's own code, loaded through Vite in Node) once with Latin names only and once with names
// in Greek, Cyrillic, Chinese, Arabic and Hebrew, and prints the time to build it and the file
// size. Not a test; figures in bench/README.md.
//   node bench/pdf_report.mjs [groups] [runs]
import { readFileSync } from 'node:fs';
import { createServer } from 'vite';

const groups = Number(process.argv[2] ?? 20000);
const runs = Number(process.argv[3] ?? 3);
const server = await createServer({ configFile: false, root: new URL('../ui', import.meta.url).pathname, logLevel: 'error', server: { middlewareMode: true, hmr: false, ws: false }, appType: 'custom' });
try {
  const { buildPdf } = await server.ssrLoadModule('/src/features/export/pdf.ts');
  const { readReportFont } = await server.ssrLoadModule('/build/report_fonts.ts');
  const loadFont = async (file) => {
    const bytes = readReportFont(file);
    return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  };
  const SCRIPTS = ['Έγγραφα', 'Документы', '更多 文件', 'مجلد جديد', 'תיקייה חדשה'];
  const rows = (scripts) => {
    const out = [];
    for (let g = 1; g <= groups; g++) {
      const folder = scripts ? SCRIPTS[g % SCRIPTS.length] : 'Documents';
      const name = scripts ? `${SCRIPTS[(g + 1) % SCRIPTS.length]} ${g}.txt` : `report ${g}.txt`;
      for (const side of ['Backup Copy', 'Archive']) {
        out.push([String(g), name, `/home/user/${side}/${folder}/${name}`, '50.00 MB', '100%', 'Byte-by-Byte (SHA-256)']);
      }
    }
    return out;
  };
  // Latin and script runs alternate, so that both see the same load on a shared machine.
  for (let run = 1; run <= runs; run++) {
    for (const scripts of [false, true]) {
      const body = rows(scripts);
      const start = performance.now();
      const bytes = await buildPdf(body, { loadFont });
      const seconds = (performance.now() - start) / 1000;
      console.log(JSON.stringify({ run, names: scripts ? 'five scripts' : 'Latin', groups, rows: body.length, seconds: Number(seconds.toFixed(2)), megabytes: Number((bytes.length / 1e6).toFixed(2)) }));
    }
  }
} finally {
  await server.close();
}
