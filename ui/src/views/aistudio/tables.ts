// Point-schedule tables found among the loose texts of a control drawing and
// rebuilt as a grid for the schedule parser.
import type { Drawing, DxfInsert, DxfText } from './dxf';
import { parseScheduleSheet, type Point } from './schedule';
import { groupOfHeader, norm, type Group } from './sheetRules';

export interface DrawingTable {
  title: string;
  ok: boolean;
  reason?: string;
  points: Point[];
  byType: Record<string, number>;
  spare: number;
  totals: Record<string, number>;
  grid: string[][];
}

const HEADER_LABELS = ['번호', 'ddcno', '설치위치', '관제장비', '장비', '장비명', '제어반', '판넬', '판넬명', '기기명', '명칭', '위치', 'panel', 'equipment', 'location', 'description'];
const EQUIPMENT_LABEL = /관제장비|장비|기기|명칭|equipment|description/;
const isHeaderLabel = (t: DxfText) => t.text.length < 20 && HEADER_LABELS.includes(norm(t.text));
const KIND_WORD = /^(아나로그|아날로그|디지털|디지탈)\s*(입력|출력)?$|^(analog|digital|binary)\s*(input|output|in|out)?$|^(합계|total|i\/f|통신)$/i;
const IO_WORD = /^(입력|출력|input|output)$/i;
const NUMBER = /^\d{1,3}$/;
const hOf = (t: DxfText) => t.height || 3;

interface Band {
  labels: DxfText[];
  left: number;
  right: number;
  y: number;
  h: number;
}

const median = (xs: number[]) => {
  if (!xs.length) return 0;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

/** Clusters values (sorted) whose neighbours lie within `gap`; answers the cluster centres' members. */
function cluster<T>(items: T[], at: (t: T) => number, gap: number): T[][] {
  const sorted = [...items].sort((a, b) => at(a) - at(b));
  const out: T[][] = [];
  for (const it of sorted) {
    const last = out[out.length - 1];
    if (last && at(it) - at(last[last.length - 1]) <= gap) last.push(it);
    else out.push([it]);
  }
  return out;
}

function bands(texts: DxfText[]): Band[] {
  const labels = texts.filter(isHeaderLabel).sort((a, b) => a.x - b.x);
  const out: Band[] = [];
  for (const l of labels) {
    const h = hOf(l);
    const band = out.find((b) => Math.abs(b.y - l.y) <= 4 * h && l.x < b.right + 40 * h && l.x >= b.left - 5 * h);
    if (band) {
      band.labels.push(l);
      band.right = Math.max(band.right, l.x);
    } else out.push({ labels: [l], left: l.x, right: l.x, y: l.y, h });
  }
  return out.filter((b) => b.labels.some((l) => EQUIPMENT_LABEL.test(norm(l.text))));
}

function groupOfKind(kind: string): Group | undefined {
  const up = kind.toUpperCase();
  if (/^TOT|합계/.test(up)) return 'TOTAL';
  if (/통신|MODBUS|RS-?485|BACNET|INTERFACE/.test(up)) return 'COMM';
  return undefined;
}

function groupOfBlock(name: string): Group | undefined {
  const up = name.toUpperCase();
  if (up.startsWith('TOT')) return 'TOTAL';
  const m = /^(AI|AO|DI|DO|BI|BO)/.exec(up);
  if (!m) return undefined;
  return ({ AI: 'AI', AO: 'AO', DI: 'DI', DO: 'DO', BI: 'DI', BO: 'DO' } as const)[m[1] as 'AI'];
}

interface Column {
  x: number;
  kind: string;
  group?: Group;
}

/** Items sorted by height, answered by height range without a pass over all of them. */
class ByHeight<T extends { y: number }> {
  private readonly items: T[];
  constructor(items: T[]) {
    this.items = [...items].sort((a, b) => a.y - b.y);
  }
  private first(y: number): number {
    let lo = 0;
    let hi = this.items.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.items[mid].y < y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  /** Items with lo <= y <= hi. */
  between(lo: number, hi: number): T[] {
    const out: T[] = [];
    for (let i = this.first(lo); i < this.items.length && this.items[i].y <= hi; i++) out.push(this.items[i]);
    return out;
  }
}

interface Index {
  texts: ByHeight<DxfText>;
  inserts: ByHeight<DxfInsert>;
}

export function findTables(drawing: Drawing, file: string): DrawingTable[] {
  const all = bands(drawing.texts);
  const index: Index = { texts: new ByHeight(drawing.texts), inserts: new ByHeight(drawing.inserts) };
  return all.map((band, i) => readTable(drawing, index, file, band, all, `표 ${i + 1}`));
}

function readTable(drawing: Drawing, index: Index, file: string, band: Band, all: Band[], name: string): DrawingTable {
  const h = band.h;
  const title = `${name} (${band.labels.map((l) => l.text).join('·')})`;
  const failed = (reason: string, grid: string[][] = []): DrawingTable => ({ title, ok: false, reason, points: [], byType: {}, spare: 0, totals: {}, grid });
  let right = band.right + 150 * h;
  for (const other of all) {
    if (other !== band && other.left > band.right && Math.abs(other.y - band.y) <= 30 * h) right = Math.min(right, other.left - 10 * h);
  }
  const left = band.left - 12 * h;
  const inArea = (x: number) => x >= left && x <= right;

  // Lines below the header, from the top.
  const below = index.texts.between(band.y - 200 * h, band.y - 0.5 * h).filter((t) => inArea(t.x)).sort((a, b) => b.y - a.y);
  const lines: DxfText[][] = [];
  for (const t of below) {
    const last = lines[lines.length - 1];
    if (last && Math.abs(last[0].y - t.y) <= Math.max(0.5 * h, 0.8)) last.push(t);
    else lines.push([t]);
  }
  const hasWord = (line: DxfText[]) => line.some((t) => /[가-힣A-Za-z]{2}/.test(t.text) && t.x < band.right + 15 * h);
  const isData = (line: DxfText[]) => line.some((t) => NUMBER.test(t.text) && t.x > band.right + h) && hasWord(line);
  const first = lines.findIndex(isData);
  if (first < 0) return failed('데이터 줄 없음');
  const taken: DxfText[][] = [lines[first]];
  const gaps: number[] = [];
  for (let i = first + 1; i < lines.length; i++) {
    const gap = taken[taken.length - 1][0].y - lines[i][0].y;
    if (gap > Math.max(4 * (gaps.length ? median(gaps) : 3 * h), 8 * h)) break;
    if (!isData(lines[i]) && !hasWord(lines[i])) continue;
    gaps.push(gap);
    taken.push(lines[i]);
  }
  const firstY = lines[first][0].y;
  const headTop = band.y + 25 * h;

  // Signal-kind words over the columns, with the input/output word below them.
  const heads = index.texts.between(firstY + 0.3 * h, headTop).filter((t) => inArea(t.x) && t.y > firstY + 0.3 * h);
  const groupLabels: { x: number; group: Group }[] = [];
  for (const t of heads) {
    if (!KIND_WORD.test(t.text.trim())) continue;
    const under = heads.find((u) => IO_WORD.test(u.text.trim()) && Math.abs(u.x - t.x) <= 4 * h && t.y - u.y > 0 && t.y - u.y <= 5 * h);
    const g = groupOfHeader(`${t.text}${under?.text ?? ''}`) ?? groupOfKind(t.text);
    if (g) groupLabels.push({ x: t.x, group: g });
  }

  // Columns: kind blocks, else loose kind texts, else the numbers' positions.
  let columns: Column[] = [];
  const kindInserts = index.inserts
    .between(firstY, headTop)
    .filter((ins) => inArea(ins.x) && ins.y > firstY && groupOfBlock(ins.name) && drawing.blocks.get(ins.name)?.texts.length);
  for (const ins of kindInserts) {
    const texts = drawing.blocks.get(ins.name)!.texts.filter((t) => t.kind !== 'ATTDEF');
    if (!texts.length) continue;
    const xs = texts.map((t) => t.x);
    const kind = [...texts].sort((a, b) => b.y - a.y).map((t) => t.text).join(' ');
    columns.push({ x: ins.x + ((Math.min(...xs) + Math.max(...xs)) / 2) * ins.sx, kind, group: groupOfKind(kind) ?? groupOfBlock(ins.name) });
  }
  if (!columns.length) {
    const loose = heads.filter(
      (t) => t.x > band.right + 2 * h && t.y <= band.y + 2 * h && !KIND_WORD.test(t.text) && !IO_WORD.test(t.text) && !isHeaderLabel(t) && !/^\d+$/.test(t.text) && !/일람표|관제항목|POINTS|비고/i.test(t.text),
    );
    if (loose.length >= 2) {
      columns = cluster(loose, (t) => t.x, 0.8 * h).map((c) => {
        const parts = [...c].sort((a, b) => b.y - a.y).map((t) => t.text);
        const kind = parts.every((p) => p.length <= 2) ? parts.join('') : parts.join(' ');
        return { x: median(c.map((t) => t.x)), kind, group: groupOfKind(kind) };
      });
    }
  }
  if (!columns.length) {
    const nums = taken.flat().filter((t) => NUMBER.test(t.text) && t.x > band.right + h);
    columns = cluster(nums, (t) => t.x, 1.2 * h).map((c) => ({ x: median(c.map((t) => t.x)), kind: '' }));
  }
  columns.sort((a, b) => a.x - b.x);
  for (const c of columns) {
    if (c.group) continue;
    const near = [...groupLabels].sort((a, b) => Math.abs(a.x - c.x) - Math.abs(b.x - c.x))[0];
    c.group = near?.group;
  }
  if (!columns.some((c) => c.group && c.group !== 'TOTAL' && c.group !== 'COMM')) return failed('신호 종류 칸을 찾지 못함');

  // Identity columns from the header labels, split halfway between them.
  const ident = cluster(band.labels, (t) => t.x, 3 * h).map((c) => ({ x: c[0].x, label: c.map((t) => t.text).join(' ') }));
  const spacing = columns.length > 1 ? median(columns.slice(1).map((c, i) => c.x - columns[i].x)) : 4 * h;
  const tolerance = Math.max(0.6 * spacing, 0.8 * h);
  const countLine = columns[0].x - spacing / 2;
  const grid: string[][] = [
    [...ident.map((c) => c.label), ...columns.map((c) => c.group ?? '')],
    [...ident.map(() => ''), ...columns.map((c) => c.kind)],
  ];
  const identOf = (x: number) => {
    let k = 0;
    for (let i = 1; i < ident.length; i++) if (x >= (ident[i - 1].x + ident[i].x) / 2) k = i;
    return k;
  };
  for (const line of taken) {
    const row: string[] = Array(ident.length + columns.length).fill('');
    for (const t of [...line].sort((a, b) => a.x - b.x)) {
      if (NUMBER.test(t.text) && t.x > countLine) {
        let best = -1;
        for (let c = 0; c < columns.length; c++) if (best < 0 || Math.abs(columns[c].x - t.x) < Math.abs(columns[best].x - t.x)) best = c;
        if (best >= 0 && Math.abs(columns[best].x - t.x) <= tolerance) row[ident.length + best] = t.text;
      } else if (t.x < countLine) {
        const k = identOf(t.x);
        row[k] = row[k] ? `${row[k]} ${t.text}` : t.text;
      }
    }
    grid.push(row);
  }
  const parsed = parseScheduleSheet(grid, file, name, 'drawing');
  if (!parsed.ok) return failed(parsed.reason ?? '', grid);
  const totals: Record<string, number> = {};
  columns.forEach((c, k) => {
    if (c.group !== 'TOTAL') return;
    const label = c.kind || `합계${k + 1}`;
    for (const row of grid.slice(2)) {
      if (row.slice(0, ident.length).some((v) => /합계|소계|total|sum|계$/i.test(v))) continue;
      const v = row[ident.length + k];
      if (NUMBER.test(v)) totals[label] = (totals[label] ?? 0) + Number(v);
    }
  });
  for (const p of parsed.points) p.source = { ...p.source, kind: 'drawing', file, sheet: name, at: { x: band.left, y: band.y } };
  return { title, ok: true, points: parsed.points, byType: parsed.byType ?? {}, spare: parsed.spare, totals, grid };
}
