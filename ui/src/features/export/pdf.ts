// The PDF report: an A4 portrait document with a title, a date line and one auto-table.
import { jsPDF } from "jspdf";
import { autoTable } from "jspdf-autotable";
import { PDF_HEAD, PDF_TITLE } from "./report";

/** Draws the report for `rows` and returns the document's bytes. Throws on a writer failure. */
export function buildPdf(rows: string[][], generatedOn: Date = new Date()): Uint8Array {
  const doc = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
  // Points to the document's millimetres (the writer's scale factor is points per unit).
  const pt = 1 / doc.internal.scaleFactor;
  doc.setFont("helvetica", "normal");
  doc.setFontSize(18);
  doc.setTextColor(0);
  doc.text(PDF_TITLE, 14, 22);
  doc.setFontSize(11);
  doc.setTextColor(100);
  doc.text(`Report generated on: ${generatedOn.toLocaleString()}`, 14, 30);
  autoTable(doc, {
    startY: 35,
    head: [PDF_HEAD],
    body: rows,
    theme: "striped",
    styles: { font: "helvetica", fontSize: 8, cellPadding: 5 * pt, overflow: "linebreak" },
    headStyles: { fillColor: [0, 120, 215], textColor: 255, fontStyle: "bold" },
    bodyStyles: { textColor: 80, fillColor: 255 },
    alternateRowStyles: { fillColor: 245 },
    columnStyles: { 2: { cellWidth: 60 } },
    margin: 40 * pt,
    showHead: "everyPage",
  });
  return new Uint8Array(doc.output("arraybuffer"));
}
