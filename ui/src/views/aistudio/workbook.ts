// A workbook taken apart sheet by sheet into points, each sheet as an IO list
// or, failing that, as a point schedule; points repeated across sheets once.
import type ExcelJS from 'exceljs';
import { readWorkbook, type WorkbookValue } from '../../frame/workbookLib';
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
export function cellText(value: WorkbookValue | undefined): string {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  if (typeof value !== 'object') return String(value);
  if ('formula' in value || 'sharedFormula' in value) {
    const r = (value as ExcelJS.CellFormulaValue).result;
    if (r === undefined || r === null) return '';
    if (typeof r === 'object' && 'error' in r) return String(r.error);
    return cellText(r as WorkbookValue);
  }
  if ('richText' in value) return value.richText.map((t) => t.text).join('');
  if ('text' in value) return String((value as { text: unknown }).text ?? '');
  if ('error' in value) return String(value.error);
  return '';
}

export async function readSheets(bytes: ArrayBuffer | Uint8Array): Promise<{ name: string; rows: string[][] }[]> {
  return (await readWorkbook(bytes)).map((ws) => ({
    name: ws.name,
    rows: ws.rows.map((r) => Array.from(r.values, cellText)).filter((cells) => cells.some((c) => c.trim())),
  }));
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
