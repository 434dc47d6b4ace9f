// Workbooks through exceljs, fetched only when a workbook is read or
// written, so the library stays out of the first screen's code.
import type { Cell, SheetData } from './workbook';
import { csvSheet } from './workbook';

import { excel, readWorkbook } from '../../../frame/workbookLib';

/** A cell's value as stored: a formula by its stored result, never computed; an error or a formula without result has none. */
export function cellValue(v: unknown): Cell {
  if (v === null || v === undefined) return null;
  if (typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean') return v;
  if (v instanceof Date) return v.toISOString();
  if (typeof v === 'object') {
    const o = v as Record<string, unknown>;
    if ('formula' in o || 'sharedFormula' in o) {
      const r = o.result;
      if (r === undefined || r === null || (typeof r === 'object' && !(r instanceof Date))) return { bad: 'formula', text: `=${String(o.formula ?? o.sharedFormula)}` };
      return cellValue(r);
    }
    if ('error' in o) return { bad: 'error', text: String(o.error) };
    if (Array.isArray(o.richText)) return (o.richText as Array<{ text?: string }>).map((p) => p.text ?? '').join('');
    if ('text' in o) return String(o.text);
  }
  return String(v);
}

/** The sheets of a workbook file (.xlsx, .xls) or of a CSV text (.csv). */
export async function readTagFile(file: File): Promise<SheetData[]> {
  if (/\.csv$/i.test(file.name)) return [csvSheet(await file.text(), file.name)];
  return (await readWorkbook(await file.arrayBuffer())).map((ws) => ({
    name: ws.name,
    rows: ws.rows.map((r) => ({ number: r.number, cells: Array.from(r.values, (v) => (v === undefined ? null : cellValue(v))) })),
  }));
}

/** A workbook of one sheet: the header in bold, then the rows. */
export async function writeWorkbook(sheet: string, header: readonly string[], rows: ReadonlyArray<ReadonlyArray<string | number>>): Promise<Uint8Array> {
  const ExcelJS = await excel();
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet(sheet);
  ws.addRow([...header]).font = { bold: true };
  for (const r of rows) ws.addRow(r.map((c) => (c === '' ? null : c)));
  ws.columns.forEach((c, i) => (c.width = Math.max(12, header[i]?.length ?? 0) + 4));
  return new Uint8Array(await wb.xlsx.writeBuffer());
}
