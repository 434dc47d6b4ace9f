// The report table's workbook and PDF. Loaded only when the user exports:
// the workbook library, the PDF library and the Hangul font stay out of the
// view's own chunk.
import type { Column } from './reportLogic';
import { reportTable } from './reportLogic';
import type { HistoryRow } from './trendLogic';
import { XLSX_TYPE } from '../../frame/download';

export async function reportXlsx(columns: readonly Column[], rows: readonly HistoryRow[]): Promise<Blob> {
  const { default: ExcelJS } = await import('exceljs');
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('Report');
  const t = reportTable(columns, rows);
  ws.addRow(t.head);
  ws.getRow(1).font = { bold: true };
  for (const r of t.body) ws.addRow(r);
  ws.columns.forEach((c, i) => (c.width = i === 0 ? 21 : Math.max(12, Math.min(40, t.head[i].length * 2))));
  const buf = await wb.xlsx.writeBuffer();
  return new Blob([buf], { type: XLSX_TYPE });
}

let fontBase64: Promise<string> | null = null;

function hangulFont(): Promise<string> {
  fontBase64 ??= import('hangul-font.ttf?url')
    .then((m: { default: string }) => fetch(m.default))
    .then((r) => {
      if (!r.ok) throw new Error(`font HTTP ${r.status}`);
      return r.arrayBuffer();
    })
    .then((buf) => {
      const bytes = new Uint8Array(buf);
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(s);
    })
    .catch((e: unknown) => {
      fontBase64 = null;
      throw e;
    });
  return fontBase64;
}

export async function reportPdf(title: string, rangeLine: string, columns: readonly Column[], rows: readonly HistoryRow[]): Promise<Blob> {
  const [{ jsPDF }, { autoTable }, font] = await Promise.all([import('jspdf'), import('jspdf-autotable'), hangulFont()]);
  const doc = new jsPDF({ orientation: columns.length > 5 ? 'landscape' : 'portrait', unit: 'pt', format: 'a4' });
  doc.addFileToVFS('NanumGothic.ttf', font);
  doc.addFont('NanumGothic.ttf', 'NanumGothic', 'normal');
  doc.setFont('NanumGothic', 'normal');
  doc.setFontSize(16);
  doc.text(title, 40, 48);
  doc.setFontSize(10);
  doc.text(rangeLine, 40, 68);
  const t = reportTable(columns, rows);
  autoTable(doc, {
    startY: 84,
    head: [t.head],
    body: t.body.map((r) => r.map((v) => (v === null ? '-' : typeof v === 'number' ? v.toFixed(2) : v))),
    theme: 'grid',
    styles: { font: 'NanumGothic', fontStyle: 'normal', fontSize: 8, cellPadding: 3 },
    headStyles: { font: 'NanumGothic', fontStyle: 'normal', fillColor: [30, 41, 59], textColor: 255 },
    margin: { left: 40, right: 40 },
  });
  return doc.output('blob');
}
