// The site analysis: latest documents, spreadsheets and drawings read, the
// best list chosen and cross-checked, and draft tags made from it.
import { explodeBlocks, readDxf } from './dxf';
import type { Point } from './schedule';
import { equipmentCode, norm, type IoType } from './sheetRules';
import { findTables, type DrawingTable } from './tables';
import { parseWorkbook, type WorkbookResult } from './workbook';

export interface ScanEntry {
  path: string;
  size: number;
  modified: number;
}

export interface DroppedFile extends ScanEntry {
  reason: string;
}

const fileName = (p: string) => p.split(/[\\/]/).pop() ?? p;
const extOf = (p: string) => {
  const n = fileName(p);
  const i = n.lastIndexOf('.');
  return i > 0 ? n.slice(i + 1).toLowerCase() : '';
};

/** The document's name without its version marks, dates and copy words. */
export function baseName(path: string): string {
  const n = fileName(path);
  const i = n.lastIndexOf('.');
  let b = i > 0 ? n.slice(0, i) : n;
  b = b.replace(/\s*\(\d+\)\s*$/, '');
  // A lone "r" counts only with a number after it, so names ending in r stay whole.
  b = b.replace(/[-_ ]?rev\.?\s?[a-z]?\d{0,3}(?=$|[-_ ])/gi, '').replace(/(^|[-_ ])r\.?\s?[a-z]?\d{1,3}(?=$|[-_ ])/gi, '');
  b = b.replace(/\d{6,8}/g, '');
  b = b.replace(/준공|최종|수정|사본|copy/gi, '');
  return norm(b);
}

export function latestFiles(entries: ScanEntry[]): { kept: ScanEntry[]; dropped: DroppedFile[] } {
  const groups = new Map<string, ScanEntry[]>();
  for (const e of entries) {
    const key = `${extOf(e.path)}|${baseName(e.path)}`;
    groups.set(key, [...(groups.get(key) ?? []), e]);
  }
  const kept: ScanEntry[] = [];
  const dropped: DroppedFile[] = [];
  for (const g of groups.values()) {
    const newest = g.reduce((a, b) => (b.modified > a.modified ? b : a));
    kept.push(newest);
    for (const e of g) if (e !== newest) dropped.push({ ...e, reason: `더 최근 판 있음: ${fileName(newest.path)}` });
  }
  return { kept, dropped };
}

const SHEET_EXT = ['xlsx', 'xls', 'xlsm'];
const DRAWING_WORDS = /일람|관제|계통|point|io|i\/o|감시|schedule/i;

export interface AnalyzeOptions {
  site: string;
  port: string;
  allDrawings: boolean;
  readBytes: (path: string) => Promise<Uint8Array>;
  /** None when no converter is installed: the drawings are passed over. */
  convert?: (path: string) => Promise<string>;
  log: (line: string) => void;
  now?: () => number;
}

export type DrawingEntry = { file: string; tables: DrawingTable[]; textCount: number } | { file: string; error: string };

export interface Diff {
  equipment: string;
  ioType: string;
  excel: number;
  drawing: number;
}

export interface OtherList {
  file: string;
  count: number;
  same: number;
  onlyHereCount: number;
  onlyHere: string[];
  missingThere: number;
}

export interface Analysis {
  site: string;
  at: string;
  files: { total: number; kept: number; dropped: DroppedFile[]; excel: number; dwg: number };
  excel: WorkbookResult[];
  drawings: DrawingEntry[];
  primary: { kind: string; count: number; file: string };
  points: Point[];
  check?: { compared: number; matched: number; diffs: Diff[] };
  otherLists: OtherList[];
  counts: { list: number; schedule: number; drawing: number };
  tags: DraftRow[];
}

const listPoints = (wb: WorkbookResult) => wb.sheets.filter((s) => s.ok && s.format === 'list').flatMap((s) => s.points);

export function readDrawingText(dxf: string, file: string): { tables: DrawingTable[]; textCount: number } {
  const drawing = explodeBlocks(readDxf(dxf));
  return { tables: findTables(drawing, file), textCount: drawing.texts.length };
}

export async function analyzeSite(entries: ScanEntry[], o: AnalyzeOptions): Promise<Analysis> {
  const { kept, dropped } = latestFiles(entries);
  const sheets = kept.filter((e) => SHEET_EXT.includes(extOf(e.path)));
  const drawings = kept.filter((e) => extOf(e.path) === 'dwg' && (o.allDrawings || DRAWING_WORDS.test(fileName(e.path))));
  o.log(`파일 ${entries.length}개 → 최신 판 ${kept.length}개 (엑셀 ${sheets.length}, 쓸 도면 ${drawings.length})`);

  const excel: WorkbookResult[] = [];
  for (const f of sheets) {
    try {
      const wb = await parseWorkbook(await o.readBytes(f.path), f.path);
      excel.push(wb);
      o.log(`엑셀 ${fileName(f.path)}: IO 시트 ${wb.sheets.filter((s) => s.ok).length}`);
    } catch (e) {
      excel.push({ file: f.path, name: fileName(f.path), sheets: [], duplicates: 0, error: errorText(e) });
    }
  }
  const drawingEntries: DrawingEntry[] = [];
  for (const f of drawings) {
    if (!o.convert) {
      drawingEntries.push({ file: f.path, error: '도면 변환 기능 없음' });
      continue;
    }
    try {
      o.log(`도면 변환 ${fileName(f.path)}`);
      const read = readDrawingText(await o.convert(f.path), f.path);
      drawingEntries.push({ file: f.path, ...read });
      o.log(`도면 ${fileName(f.path)}: 일람표 ${read.tables.filter((t) => t.ok).length}개`);
    } catch (e) {
      drawingEntries.push({ file: f.path, error: errorText(e) });
    }
  }

  const ranked = excel
    .map((wb) => ({ wb, pts: listPoints(wb) }))
    .filter((r) => r.pts.length)
    .sort((a, b) => score(b.pts) - score(a.pts));
  const schedulePts = excel.flatMap((wb) => wb.sheets.filter((s) => s.ok && s.format === 'schedule').flatMap((s) => s.points));
  const drawingPts = drawingEntries.flatMap((d) => ('tables' in d ? d.tables.filter((t) => t.ok).flatMap((t) => t.points) : []));
  let primary: Analysis['primary'];
  let points: Point[];
  if (ranked.length) {
    points = ranked[0].pts;
    primary = { kind: '엑셀 IO 리스트(목록형)', count: points.length, file: ranked[0].wb.file };
  } else if (schedulePts.length) {
    points = schedulePts;
    primary = { kind: '엑셀 관제점 일람표', count: points.length, file: '' };
  } else {
    points = drawingPts;
    primary = { kind: '도면 관제점 일람표', count: points.length, file: '' };
  }
  const otherLists = ranked.slice(1).map((r) => compareLists(points, r.pts, r.wb.file));
  const check = drawingPts.length && primary.kind !== '도면 관제점 일람표' ? crossCheck(points, drawingPts) : undefined;
  const at = new Date(o.now?.() ?? Date.now()).toISOString();
  return {
    site: o.site,
    at,
    files: { total: entries.length, kept: kept.length, dropped, excel: sheets.length, dwg: drawings.length },
    excel,
    drawings: drawingEntries,
    primary,
    points,
    check,
    otherLists,
    counts: { list: ranked.reduce((s, r) => s + r.pts.length, 0), schedule: schedulePts.length, drawing: drawingPts.length },
    tags: draftTags(points, o.port || 'COM1', o.now?.() ?? Date.now()),
  };
}

const score = (pts: Point[]) => 2 * pts.filter((p) => p.addressKind === 'modbus').length + pts.length;
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

function compareLists(primary: Point[], other: Point[], file: string): OtherList {
  const mine = new Set(primary.map((p) => norm(p.name)));
  const theirs = new Set(other.map((p) => norm(p.name)));
  const only = other.filter((p) => !mine.has(norm(p.name)));
  return {
    file,
    count: other.length,
    same: [...theirs].filter((n) => mine.has(n)).length,
    onlyHereCount: only.length,
    onlyHere: only.slice(0, 400).map((p) => `${p.ioType ?? '?'} ${p.name}${p.controller ? ` (${p.controller})` : ''}`),
    missingThere: [...mine].filter((n) => !theirs.has(n)).length,
  };
}

function crossCheck(primary: Point[], drawing: Point[]): NonNullable<Analysis['check']> {
  const count = (pts: Point[]) => {
    const m = new Map<string, number>();
    for (const p of pts) {
      const code = equipmentCode(p.equipment ?? '') ?? equipmentCode(p.name);
      if (!code) continue;
      const k = `${code}|${p.ioType ?? ''}`;
      m.set(k, (m.get(k) ?? 0) + 1);
    }
    return m;
  };
  const a = count(primary);
  const b = count(drawing);
  const keys = [...new Set([...a.keys(), ...b.keys()])];
  const diffs: Diff[] = [];
  let matched = 0;
  for (const k of keys) {
    const [equipment, ioType] = k.split('|');
    if ((a.get(k) ?? 0) === (b.get(k) ?? 0)) matched++;
    else diffs.push({ equipment, ioType, excel: a.get(k) ?? 0, drawing: b.get(k) ?? 0 });
  }
  diffs.sort((x, y) => x.equipment.localeCompare(y.equipment));
  return { compared: keys.length, matched, diffs };
}

export const DRAFT_COLUMNS = [
  '태그 ID (Key)', '태그 이름 (Name)', '태그 종류 (Type)', '통신포트 (comm_port)', '하드웨어 주소 (Address)', '국번 (slave_id)',
  '가상 소수점 (Scale)', '최소 스케일 (Min)', '최대 스케일 (Max)', '설명 (Comment)', '확인 필요', '근거',
] as const;
export type DraftRow = Record<(typeof DRAFT_COLUMNS)[number], string>;

const TAG_TYPE: Record<IoType, string> = { AI: 'AI', AO: 'AO', DI: 'BI', DO: 'BO', AV: 'AD', BV: 'BD' };

export function draftTags(points: Point[], port: string, nowMs: number): DraftRow[] {
  const draftPrefix = `ai${nowMs.toString(36).slice(-6)}`;
  const names = new Map<string, number>();
  for (const p of points) names.set(p.name, (names.get(p.name) ?? 0) + 1);
  const repeated = [...names.values()].some((n) => n > 1);
  const sheets = new Set(points.map((p) => p.source.sheet));
  const slaves = new Set(points.map((p) => p.slaveId).filter((s) => s));
  const ids = new Map<string, number>();
  return points.map((p, i) => {
    let name = p.name;
    if (repeated) {
      const prefix = sheets.size > 1 ? p.source.sheet : slaves.size > 1 ? `국번${p.slaveId ?? ''}` : p.controller ?? '';
      if (prefix && !norm(name).includes(norm(prefix))) name = `${prefix} ${name}`;
    }
    const address = p.addressKind && p.modbusAddress ? p.modbusAddress : '';
    const slave = (p.slaveId ?? '').replace(/^#/, '');
    let id = address ? (slave ? `tag_${port}_${slave}_${address}` : `tag_${port}_${address}`) : `draft_${draftPrefix}_${String(i + 1).padStart(4, '0')}`;
    const warnings = [...p.warnings];
    const seen = ids.get(id) ?? 0;
    ids.set(id, seen + 1);
    if (seen) {
      id = `${id}_${seen + 1}`;
      warnings.push('같은 주소 중복');
    }
    const hw = address ? (slave && /^\d+$/.test(address) ? `${slave}:${address}` : address) : '';
    const comment = [p.controller, p.location, p.signal, p.unit, p.terminal ? `단자 ${p.terminal}` : ''].filter((x) => x).join(' / ');
    const basis = [p.source.kind === 'drawing' ? '도면' : '엑셀', fileName(p.source.file), p.source.sheet, `${p.source.row}줄`].join(' ');
    return {
      '태그 ID (Key)': id,
      '태그 이름 (Name)': name,
      '태그 종류 (Type)': p.ioType ? TAG_TYPE[p.ioType] : 'VA',
      '통신포트 (comm_port)': address ? port : '',
      '하드웨어 주소 (Address)': hw,
      '국번 (slave_id)': slave,
      '가상 소수점 (Scale)': '',
      '최소 스케일 (Min)': p.rangeMin === undefined ? '' : String(p.rangeMin),
      '최대 스케일 (Max)': p.rangeMax === undefined ? '' : String(p.rangeMax),
      '설명 (Comment)': comment,
      '확인 필요': warnings.join('; '),
      '근거': basis,
    };
  });
}

export interface ImportRecord {
  key: string;
  name: string;
  type: string;
  address: string;
  comm_port: string;
  rangeMin?: string;
  rangeMax?: string;
  description: string;
  value: '0';
  mobileExpose: true;
}

export function importRecord(row: DraftRow): ImportRecord {
  const r: ImportRecord = {
    key: row['태그 ID (Key)'],
    name: row['태그 이름 (Name)'],
    type: row['태그 종류 (Type)'],
    address: row['하드웨어 주소 (Address)'] || 'virtual',
    comm_port: row['통신포트 (comm_port)'],
    description: [row['설명 (Comment)'], `AI 시운전 도우미: ${row['근거']}`].filter((x) => x).join(' | '),
    value: '0',
    mobileExpose: true,
  };
  if (row['최소 스케일 (Min)']) r.rangeMin = row['최소 스케일 (Min)'];
  if (row['최대 스케일 (Max)']) r.rangeMax = row['최대 스케일 (Max)'];
  return r;
}
