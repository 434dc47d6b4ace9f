// Point schedules: one row per piece of equipment with a count per signal kind.
import { equipmentCode, groupOfHeader, isScheduleSpare, kindOf, norm, squash, type Group, type IoType } from './sheetRules';

export interface PointSource {
  kind: 'excel' | 'drawing';
  file: string;
  sheet: string;
  row: number;
  col?: number;
  at?: { x: number; y: number };
}

export interface Point {
  name: string;
  tagNo?: string;
  ioType?: IoType;
  typeFrom?: 'column' | 'sheet' | 'terminal' | 'address' | 'name' | 'schedule';
  signal?: string;
  terminal?: string;
  modbusAddress?: string;
  addressKind?: 'modbus' | 'modbus-raw' | 'bacnet-instance';
  slaveId?: string;
  ip?: string;
  controller?: string;
  equipment?: string;
  location?: string;
  unit?: string;
  rangeMin?: number;
  rangeMax?: number;
  remark?: string;
  kind: string;
  kindLabel?: string;
  source: PointSource;
  warnings: string[];
}

export interface SheetResult {
  ok: boolean;
  reason?: string;
  format?: 'list' | 'schedule';
  headerRow?: number;
  header?: string[];
  mapping?: { map: Record<string, number>; confidence: number; notes: string[] };
  points: Point[];
  spare: number;
  byType?: Record<string, number>;
  duplicates: number;
  kindLabels?: number;
  listReason?: string;
}

export const fail = (reason: string): SheetResult => ({ ok: false, reason, points: [], spare: 0, duplicates: 0 });

const EQUIP_WORDS = ['장비', '장비명', '기기', '기기명', '설비', '설비명', '관제장비', '관련장비', 'equipment', 'equipmentname', 'description', 'desc', 'name', '명칭', 'system', '시스템', '용도', '계통'];
const CTRL_WORDS = ['제어반', '판넬', '판넬명', 'panel', 'panelname', 'ddc', 'ddcno', 'ddc판넬', 'cpu', 'cpuno', 'plc', 'controller', '번호', 'ddcname', 'panelno'];
const LOC_WORDS = ['설치위치', '위치', '설치장소', 'location', 'area', 'cpulocation', '층', '구역', '실명'];
const TAG_WORDS = ['to', 'tag', 'tagno', '태그', '기호', 'symbol'];
const COUNT = /^\d{1,3}$/;
const IO_WORD = /입력|출력|input|output/i;

function distinctGroups(row: string[]): number {
  const set = new Set<Group>();
  for (const c of row) {
    const g = groupOfHeader(c);
    if (g && g !== 'TOTAL' && g !== 'COMM') set.add(g);
  }
  return set.size;
}

export function parseScheduleSheet(raw: unknown[][], file: string, sheet: string, sourceKind: 'excel' | 'drawing' = 'excel'): SheetResult {
  const rows = raw.map((r) => (r ?? []).map((c) => squash(c)));
  const h = rows.slice(0, 25).findIndex((r) => distinctGroups(r) >= 2);
  if (h < 0) return fail('신호 종류 묶음 머리글 없음');
  const header = rows[h];
  const width = Math.max(...rows.slice(h, h + 30).map((r) => r.length));

  // Column groups: a grouped header cell starts a group, blanks continue it.
  const groups: (Group | undefined)[] = [];
  let current: Group | undefined;
  for (let c = 0; c < width; c++) {
    const cell = header[c] ?? '';
    if (cell) current = groupOfHeader(cell);
    groups[c] = current;
  }
  const first = groups.findIndex((g) => g !== undefined);
  const labels: string[] = Array(width).fill('');

  // Kind rows under the header: texts, no counts.
  let r = h + 1;
  for (let k = 0; k < 3 && r < rows.length; k++, r++) {
    const row = rows[r];
    const data = row.slice(first);
    if (data.some((c) => COUNT.test(c)) || !data.some((c) => c)) break;
    for (let c = first; c < width; c++) {
      const cell = row[c] ?? '';
      if (!cell) continue;
      const g = groupOfHeader(`${header[c] ?? ''}${cell}`);
      if (g && g !== groups[c] && IO_WORD.test(cell) && !cell.includes('/')) {
        groups[c] = g;
        for (let d = c + 1; d < width && !(header[d] ?? '') && !(row[d] ?? ''); d++) groups[d] = g;
      } else if (!groupOfHeader(cell) || cell.includes('/')) {
        labels[c] = labels[c] ? `${labels[c]} ${cell}` : cell;
      }
    }
  }
  const lastKindRow = r - 1;

  // Identity columns left of the data.
  const pick = (words: string[], taken: Set<number>) => {
    for (let c = 0; c < first; c++) {
      if (taken.has(c)) continue;
      for (let i = Math.max(0, h - 3); i <= lastKindRow; i++) if (words.includes(norm(rows[i]?.[c]))) return c;
    }
    return -1;
  };
  const taken = new Set<number>();
  let equipCol = pick(EQUIP_WORDS, taken);
  if (equipCol >= 0) taken.add(equipCol);
  const ctrlCol = pick(CTRL_WORDS, taken);
  if (ctrlCol >= 0) taken.add(ctrlCol);
  const locCol = pick(LOC_WORDS, taken);
  if (locCol >= 0) taken.add(locCol);
  const tagCol = pick(TAG_WORDS, taken);
  if (tagCol >= 0) taken.add(tagCol);
  if (equipCol < 0) {
    let best = 0;
    for (let c = 0; c < first; c++) {
      if (taken.has(c)) continue;
      const n = rows.slice(lastKindRow + 1, lastKindRow + 61).filter((row) => /[가-힣A-Za-z]{2}/.test(row[c] ?? '')).length;
      if (n > best) [best, equipCol] = [n, c];
    }
    if (equipCol < 0) return fail('장비 이름 열 없음');
  }

  const points: Point[] = [];
  const byType: Record<string, number> = {};
  let spare = 0;
  let controller = '';
  let location = '';
  let lastEquipment = '';
  for (let i = lastKindRow + 1; i < rows.length; i++) {
    const row = rows[i];
    const ident = row.slice(0, first);
    const equipCell = row[equipCol] ?? '';
    if (ident.some((c) => /합계|소계|total|sum|계$/i.test(c)) && !/[A-Z]{1,4}-\d/.test(equipCell)) continue;
    if (ctrlCol >= 0 && row[ctrlCol]) controller = row[ctrlCol];
    if (locCol >= 0 && row[locCol]) location = row[locCol];
    const counts: [number, number][] = [];
    for (let c = first; c < width; c++) if (groups[c] && COUNT.test(row[c] ?? '')) counts.push([c, Number(row[c])]);
    if (equipCell) lastEquipment = equipCell;
    if (!counts.length) continue;
    const equipment = equipCell || lastEquipment;
    if (isScheduleSpare(equipment)) {
      for (const [c, n] of counts) if (groups[c] !== 'TOTAL' && groups[c] !== 'COMM') spare += n;
      continue;
    }
    for (const [c, n] of counts) {
      const group = groups[c]!;
      if (group === 'TOTAL' || group === 'COMM') continue;
      const label = labels[c];
      if (label && isScheduleSpare(label)) {
        spare += n;
        continue;
      }
      if (n > 64) continue;
      for (let k = 1; k <= n; k++) {
        points.push({
          name: `${equipment} ${label || group}${n > 1 ? ` #${k}` : ''}`,
          ioType: group as IoType,
          typeFrom: 'schedule',
          equipment: equipmentCode(equipment) ?? equipment,
          controller: controller || undefined,
          location: location || undefined,
          tagNo: tagCol >= 0 && row[tagCol] ? row[tagCol] : undefined,
          kind: kindOf(label || equipment),
          kindLabel: label || undefined,
          source: { kind: sourceKind, file, sheet, row: i + 1, col: c + 1 },
          warnings: ['주소 미정 (일람표에는 주소가 없음)'],
        });
        byType[group] = (byType[group] ?? 0) + 1;
      }
    }
  }
  if (!points.length) return fail('일람표에 개수 칸이 없음');
  return {
    ok: true,
    format: 'schedule',
    headerRow: h + 1,
    header,
    points,
    spare,
    byType,
    duplicates: 0,
    kindLabels: labels.filter((l) => l).length,
  };
}
