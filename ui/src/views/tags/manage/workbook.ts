// The tag list as workbook rows and back: the export columns, the sample
// sheets, and the import's header matching, derived addresses and ports,
// and the check of every row before anything is stored.
import type { TagRecord } from '../../../api/tags';
import { t } from '../../../messages';
import { KNOWN_KINDS, idDigits, isReal, type ManageRow } from './tagManageLogic';
import '../../../messages/tagManage';

export const SHEET = 'Tags';
export const EXPORT_FILE = 'SCADA_Tags.xlsx';
export const EXPORT_HEADER = [
  '태그 ID (Key)',
  '태그 이름 (Name)',
  '태그 종류 (Type)',
  '통신포트 (comm_port)',
  '하드웨어 주소 (Address)',
  '현재값 (Value)',
  '상태 (Quality)',
  '가상 소수점 (Scale)',
] as const;

/** A cell as read: its value, or why it has none (a formula is read by its stored result and never computed). */
export type Cell = string | number | boolean | null | { bad: 'formula' | 'error'; text: string };
export interface SheetData {
  name: string;
  /** Rows with their 1-based number in the sheet; cells from column A. */
  rows: Array<{ number: number; cells: Cell[] }>;
}

const str = (v: unknown) => (v === undefined || v === null ? '' : String(v));

/** One export row per tag of a known kind. */
export function exportRows(rows: readonly ManageRow[], values: (key: string) => unknown = () => undefined): Array<Array<string | number>> {
  return rows
    .filter((r) => (KNOWN_KINDS as readonly string[]).includes(r.type))
    .map((r) => {
      const v = values(r.key);
      return [
        r.key,
        r.name,
        r.type,
        r.comm_port,
        r.address || idDigits(r.key) || '',
        str(v === undefined || v === null ? r.value : v),
        'OK',
        r.scale === null ? '' : r.scale,
      ];
    });
}

/** The example rows of the two sample workbooks, in the first five export columns. */
export const SAMPLES: Record<'basic' | 'multi', { file: string; rows: string[][] }> = {
  basic: {
    file: 'SCADA_Tag_Sample1_Basic.xlsx',
    rows: [
      ['tag_COM3_1', '1층 공급 온도', 'AI', 'COM3', '30001'],
      ['tag_COM3_2', '1층 밸브 개도 설정', 'AO', 'COM3', '40001'],
      ['tag_COM4_1', '공조기 운전 상태', 'BI', 'COM4', '10001'],
      ['tag_COM4_2', '공조기 운전 명령', 'BO', 'COM4', '1'],
      ['analog_internal_1', '내장 아날로그', 'AD', '', '40101'],
      ['digital_internal_1', '내장 디지털', 'BD', '', '101'],
      ['analog_virtual_1', '가상 설정값', 'VA', '', 'virtual'],
      ['digital_virtual_1', '가상 모드', 'VD', '', 'virtual'],
    ],
  },
  multi: {
    file: 'SCADA_Tag_Sample2_Multi.xlsx',
    rows: [
      ['tag_COM3_1', 'A동 온도', 'AI', 'COM3', '30001'],
      ['tag_COM3_2', 'A동 습도', 'AI', 'COM3', '30002'],
      ['tag_COM4_1', 'B동 전력', 'AI', 'COM4', '30001'],
      ['tag_COM4_2', 'B동 팬 운전', 'BO', 'COM4', '1'],
      ['analog_virtual_1', '평균 온도', 'VA', '', 'virtual'],
    ],
  },
};

const norm = (h: unknown) => str(h).replace(/\s+/g, '').toLowerCase();

export const HEADER_NAMES = {
  id: ['태그id(key)', '태그id', 'tagid', 'key', 'id', 'tag_id', '포인트id'],
  name: ['태그이름(name)', '태그이름', 'name', '이름'],
  kind: ['태그종류(type)', '태그종류', 'type', '종류'],
  address: ['하드웨어주소(address)', '하드웨어주소', 'address', '주소'],
  slave: ['국번(slave_id)', '국번', 'slave_id', 'slaveid', 'slave', 'unitid'],
  value: ['현재값(value)', '현재값', '고정/초기값(value)', '고정/초기값', '초기값', 'value', '값'],
  min: ['최소스케일(min)', '최소스케일', 'min', 'rangemin', '최소'],
  max: ['최대스케일(max)', '최대스케일', 'max', 'rangemax', '최대'],
  scale: ['가상소수점(scale)', '가상소수점', '스케일', 'scale'],
  comment: ['설명(comment)', '설명'],
  port: ['통신포트(comm_port)', '통신포트', 'comm_port', 'commport'],
} as const;
type Field = keyof typeof HEADER_NAMES;

/** The column of each field: for each field the first accepted name, in its order, that a header cell has. */
export function mapHeader(header: readonly Cell[]): Partial<Record<Field, number>> {
  const cells = header.map((c) => (typeof c === 'object' && c !== null ? '' : norm(c)));
  const out: Partial<Record<Field, number>> = {};
  for (const f of Object.keys(HEADER_NAMES) as Field[]) {
    for (const n of HEADER_NAMES[f]) {
      const i = cells.indexOf(n);
      if (i >= 0) {
        out[f] = i;
        break;
      }
    }
  }
  return out;
}

/** The first sheet whose header names a tag or key column, else the first sheet. */
export function chooseSheet(sheets: readonly SheetData[]): SheetData | null {
  const looks = (s: SheetData) =>
    (s.rows.find((r) => r.number === 1)?.cells ?? []).some((c) => {
      const n = typeof c === 'object' && c !== null ? '' : norm(c);
      return n.includes('태그') || n.includes('id') || n.includes('tag') || n.includes('key');
    });
  return sheets.find(looks) ?? sheets[0] ?? null;
}

export const columnLetter = (i: number): string => {
  let s = '';
  for (let n = i + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
};

export interface RowProblem {
  row: number;
  column: string;
  header: string;
  reason: string;
}

export interface ImportPlan {
  sheet: string;
  /** Records of the rows that passed every check. */
  tags: TagRecord[];
  problems: RowProblem[];
  /** Names of real tags whose address was taken from their id. */
  derived: string[];
  /** Names of real tags left without an address. */
  unaddressed: string[];
  headers: string[];
  /** True when the sheet holds no data row. */
  empty: boolean;
}

const NUMERIC = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;

/**
 * Reads the chosen sheet into tag records, checking every row first: a
 * row with an unknown kind, a scale or range that is not a number, an id
 * seen on an earlier row, or a cell without a value (a formula never
 * computed, an error) is reported with its row and column and left out.
 */
export function planImport(sheets: readonly SheetData[], opts: { bacnetDevice?: string; random?: () => number } = {}): ImportPlan {
  const sheet = chooseSheet(sheets);
  const plan: ImportPlan = { sheet: sheet?.name ?? '', tags: [], problems: [], derived: [], unaddressed: [], headers: [], empty: true };
  if (!sheet) return plan;
  const header = sheet.rows.find((r) => r.number === 1)?.cells ?? [];
  plan.headers = header.map((c) => (typeof c === 'object' && c !== null ? c.text : str(c))).filter((h) => h.trim() !== '');
  const col = mapHeader(header);
  const random = opts.random ?? Math.random;
  const seen = new Map<string, number>();
  for (const { number, cells } of sheet.rows) {
    if (number === 1) continue;
    if (cells.every((c) => c === null || c === '')) continue;
    plan.empty = false;
    const problems: RowProblem[] = [];
    const note = (i: number, reason: string) =>
      problems.push({ row: number, column: columnLetter(i), header: typeof header[i] === 'object' && header[i] !== null ? '' : str(header[i]), reason });
    // A cell with no value anywhere in the row: a formula or error is never guessed at.
    cells.forEach((c, i) => {
      if (c !== null && typeof c === 'object') note(i, c.bad === 'formula' ? t('tm.imp.formula', c.text) : t('tm.imp.errorCell', c.text));
    });
    const get = (f: Field): string => {
      const i = col[f];
      if (i === undefined) return '';
      const c = cells[i];
      return c === null || typeof c === 'object' ? '' : str(c).trim();
    };
    const id = get('id');
    if (!id) continue;
    const kind = (get('kind') || 'VA').toUpperCase();
    if (!(KNOWN_KINDS as readonly string[]).includes(kind)) note(col.kind!, t('tm.imp.badKind', kind));
    for (const f of ['scale', 'min', 'max'] as const) {
      const v = get(f);
      if (v && !NUMERIC.test(v)) note(col[f]!, t('tm.imp.notNumber', v));
    }
    const earlier = seen.get(id);
    if (earlier !== undefined) note(col.id!, t('tm.imp.dupId', id, earlier));
    else seen.set(id, number);
    if (problems.length > 0) {
      plan.problems.push(...problems);
      continue;
    }
    const name = get('name') || `Imported_${Math.floor(random() * 1000)}`;
    let address = get('address');
    if (!address) {
      if (isReal(kind)) {
        const digits = /_(\d+)$/.exec(id)?.[1];
        if (digits) {
          address = digits;
          plan.derived.push(name);
        } else plan.unaddressed.push(name);
      } else address = 'virtual';
    }
    const slave = Number(get('slave').replace(/^#/, ''));
    if (/^\d+$/.test(address) && Number.isInteger(slave) && slave >= 1 && slave <= 247) address = `${slave}:${address}`;
    let port = get('port');
    if (!port) port = /^tag_(COM\d+)_/i.exec(id)?.[1].toUpperCase() ?? (opts.bacnetDevice ? `bacnet:${opts.bacnetDevice}` : '');
    const rec: TagRecord = { id, key: id, name, type: kind, address, value: get('value') || '0', comm_port: port, mobileExpose: true };
    const scale = get('scale');
    if (scale) rec.scale = Number(scale);
    if (get('min')) rec.range_min = get('min');
    if (get('max')) rec.range_max = get('max');
    if (get('comment')) rec.comment = rec.description = get('comment');
    plan.tags.push(rec);
  }
  return plan;
}

/** The dialog's rows of imported records, for a second export (the round trip). */
export function exportOfRecords(records: readonly TagRecord[]): Array<Array<string | number>> {
  return records.map((r) => [
    str(r.id),
    str(r.name),
    str(r.type),
    str(r.comm_port),
    str(r.address) || idDigits(str(r.id)) || '',
    str(r.value),
    'OK',
    r.scale === undefined || r.scale === null ? '' : Number(r.scale),
  ]);
}

/** Sheet data of export rows under the export header, as a workbook would hold them. */
export function sheetOf(header: readonly string[], rows: ReadonlyArray<ReadonlyArray<string | number>>, name = SHEET): SheetData {
  return {
    name,
    rows: [header, ...rows].map((cells, i) => ({ number: i + 1, cells: cells.map((c) => (c === '' ? null : c)) })),
  };
}

/** A CSV text as one sheet; a cell starting with "=" stays text. */
export function csvSheet(textIn: string, name = 'csv'): SheetData {
  const src = textIn.replace(/^\uFEFF/, '');
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < src.length; i++) {
    const ch = src[i];
    if (quoted) {
      if (ch === '"' && src[i + 1] === '"') (cell += '"'), i++;
      else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ',') row.push(cell), (cell = '');
    else if (ch === '\n' || ch === '\r') {
      if (ch === '\r' && src[i + 1] === '\n') i++;
      row.push(cell);
      rows.push(row);
      row = [];
      cell = '';
    } else cell += ch;
  }
  if (cell !== '' || row.length > 0) row.push(cell), rows.push(row);
  return { name, rows: rows.map((cells, i) => ({ number: i + 1, cells: cells.map((c) => (c === '' ? null : c)) })) };
}
