// The exposure table as a workbook: one sheet the user can fill in a
// spreadsheet program and read back. The workbook library loads only when
// used.
import type { ExposureRow } from './exposure';
import { downloadXlsx } from '../../frame/download';
import { excel, readWorkbook } from '../../frame/workbookLib';

export const SHEET = 'MobileServerTags';
export const FILE_NAME = 'MobileServer_Tags.xlsx';
export const COLUMNS = [
  ['태그 키 (Key)', 20],
  ['태그 이름 (Name)', 35],
  ['종류 (Type)', 15],
  ['물리 주소 (Address)', 20],
  ['표준 Alias', 35],
  ['모바일 송출 (O/X)', 15],
] as const;

export function sheetRows(rows: readonly ExposureRow[]): string[][] {
  return rows.map((r) => [r.key, r.name, r.type, r.address, r.alias, r.mobileExpose ? 'O' : 'X']);
}

/**
 * Applies read rows (cells by column title) to the table: a row whose key
 * names a listed tag sets its alias, and sends it when marked "O" and given
 * an alias. Answers the new table and how many rows applied.
 */
export function applySheet(rows: readonly ExposureRow[], read: ReadonlyArray<Readonly<Record<string, string>>>): { rows: ExposureRow[]; count: number } {
  const by = new Map(read.map((c) => [String(c[COLUMNS[0][0]] ?? '').trim(), c]));
  let count = 0;
  const out = rows.map((r) => {
    const c = by.get(r.key);
    if (!c) return r;
    count++;
    const alias = String(c[COLUMNS[4][0]] ?? '').trim();
    const mark = String(c[COLUMNS[5][0]] ?? '').trim().toUpperCase();
    return { ...r, alias, mobileExpose: mark === 'O' && alias !== '' };
  });
  return { rows: out, count };
}

const cellText = (v: unknown): string => {
  if (v === null || v === undefined) return '';
  if (typeof v === 'object' && v && 'richText' in v) return (v as { richText: Array<{ text: string }> }).richText.map((p) => p.text).join('');
  if (typeof v === 'object' && v && 'text' in v) return String((v as { text: unknown }).text);
  if (typeof v === 'object' && v && 'result' in v) return String((v as { result: unknown }).result ?? '');
  return String(v);
};

export async function exportExposure(rows: readonly ExposureRow[]): Promise<void> {
  const wb = new (await excel()).Workbook();
  const ws = wb.addWorksheet(SHEET);
  ws.columns = COLUMNS.map(([header, width]) => ({ header, width }));
  for (const r of sheetRows(rows)) ws.addRow(r);
  const buf = await wb.xlsx.writeBuffer();
  downloadXlsx(FILE_NAME, buf);
}

/** Reads the first sheet; throws when the file is no workbook. */
export async function importExposure(data: ArrayBuffer, rows: readonly ExposureRow[]): Promise<{ rows: ExposureRow[]; count: number }> {
  const [ws] = await readWorkbook(data);
  if (!ws) throw new Error('no sheet');
  const titles: string[] = [];
  ws.rows.find((r) => r.number === 1)?.values.forEach((v, col) => (titles[col] = cellText(v).trim()));
  const read: Array<Record<string, string>> = [];
  for (const row of ws.rows) {
    if (row.number === 1) continue;
    const o: Record<string, string> = {};
    row.values.forEach((v, col) => {
      if (titles[col]) o[titles[col]] = cellText(v);
    });
    read.push(o);
  }
  return applySheet(rows, read);
}
