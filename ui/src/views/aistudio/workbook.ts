// A workbook taken apart sheet by sheet into points, each sheet as an IO list
// or, failing that, as a point schedule; points repeated across sheets once.
import type ExcelJS from 'exceljs';
import { excel } from '../../frame/workbookLib';
import { parseListSheet } from './list';
import { fail, parseScheduleSheet, type Point, type SheetResult } from './schedule';
import { norm } from './sheetRules';

export interface NamedSheet extends SheetResult {
  name: string;
}

export interface WorkbookResult {
  file: string;
  name: string;
  sheets: NamedSheet[];
  duplicates: number;
  error?: string;
}

/** The text a cell shows; a formula reads as its last computed value, never its source. */
export function cellText(value: ExcelJS.CellValue): string {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  if (typeof value !== 'object') return String(value);
  if ('formula' in value || 'sharedFormula' in value) {
    const r = (value as ExcelJS.CellFormulaValue).result;
    if (r === undefined || r === null) return '';
    if (typeof r === 'object' && 'error' in r) return String(r.error);
    return cellText(r as ExcelJS.CellValue);
  }
  if ('richText' in value) return value.richText.map((t) => t.text).join('');
  if ('text' in value) return String((value as { text: unknown }).text ?? '');
  if ('error' in value) return String(value.error);
  return '';
}

export async function readSheets(bytes: ArrayBuffer | Uint8Array): Promise<{ name: string; rows: string[][] }[]> {
  const u8 = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (u8[0] === 0xd0 && u8[1] === 0xcf && u8[2] === 0x11 && u8[3] === 0xe0) {
    throw new Error('옛 엑셀 형식(.xls)은 읽을 수 없습니다. 엑셀에서 .xlsx로 저장한 뒤 다시 분석하세요.');
  }
  const wb = new (await excel()).Workbook();
  await wb.xlsx.load(u8 as unknown as ArrayBuffer);
  return wb.worksheets.map((ws) => {
    const rows: string[][] = [];
    ws.eachRow({ includeEmpty: false }, (row) => {
      const cells: string[] = [];
      row.eachCell({ includeEmpty: true }, (cell, col) => {
        cells[col - 1] = cellText(cell.value);
      });
      const out = Array.from(cells, (c) => c ?? '');
      if (out.some((c) => c.trim())) rows.push(out);
    });
    return { name: ws.name, rows };
  });
}

const SUMMARY_SHEET = /all|전체|total|합본|모음/i;

/** A point's identity for spotting the same point on two sheets. */
function pointKey(p: Point): string {
  if (p.typeFrom === 'schedule') return `s|${p.source.sheet}|${p.source.row}|${p.source.col}`;
  return [p.controller, p.slaveId, p.terminal, p.modbusAddress, p.name].map(norm).join('|');
}

export function parseSheet(rows: string[][], file: string, sheet: string): SheetResult {
  const list = parseListSheet(rows, file, sheet);
  const weak = list.ok && list.points.filter((p) => !p.ioType || p.typeFrom === 'name').length > list.points.length / 2;
  if (list.ok && !weak) return list;
  const schedule = parseScheduleSheet(rows, file, sheet, 'excel');
  if (schedule.ok && (!list.ok || schedule.points.length >= list.points.length / 2)) return { ...schedule, listReason: list.reason };
  return list.ok ? list : { ...fail(list.reason ?? schedule.reason ?? ''), listReason: list.reason };
}

export function parseSheets(sheets: { name: string; rows: string[][] }[], file: string): WorkbookResult {
  const parsed: NamedSheet[] = sheets.map((s) => ({ name: s.name, ...parseSheet(s.rows, file, s.name) }));
  const order = [...parsed].sort((a, b) => Number(SUMMARY_SHEET.test(a.name)) - Number(SUMMARY_SHEET.test(b.name)));
  const seen = new Set<string>();
  let duplicates = 0;
  for (const sheet of order) {
    if (!sheet.ok) continue;
    const kept = sheet.points.filter((p) => {
      const key = pointKey(p);
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    });
    sheet.duplicates = sheet.points.length - kept.length;
    duplicates += sheet.duplicates;
    if (!kept.length) Object.assign(sheet, { ok: false, reason: `다른 시트와 전부 중복 (${sheet.duplicates}개)`, points: [] });
    else sheet.points = kept;
  }
  return { file, name: file.split(/[\\/]/).pop() ?? file, sheets: parsed, duplicates };
}

export async function parseWorkbook(bytes: ArrayBuffer | Uint8Array, file: string): Promise<WorkbookResult> {
  try {
    return parseSheets(await readSheets(bytes), file);
  } catch (e) {
    return { file, name: file.split(/[\\/]/).pop() ?? file, sheets: [], duplicates: 0, error: e instanceof Error ? e.message : String(e) };
  }
}
