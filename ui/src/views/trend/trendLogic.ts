// Pure rules of the trend view: pens from history models, the query range
// and its local-time texts, outliers, thinning, axis labels, statistics, the
// chart CSV and the sample demo. History rows carry the site's local time as
// the collection engine stored it ("YYYY-MM-DD HH:MM:SS"); every range here is
// built from local calendar fields and every row time is read back as the
// same wall-clock text, so no time zone or daylight-saving shift can move a
// row in or out of a range.
import type { TagMap, TagRecord } from '../../api/tags';

export type TimeRange = '1h' | '1d' | '1m' | '1y' | 'custom';
export const TIME_RANGES: readonly TimeRange[] = ['1h', '1d', '1m', '1y', 'custom'];
export type PaneCount = 1 | 2 | 4;

export const PEN_COLORS = ['#0ea5e9', '#8b5cf6', '#10b981', '#f59e0b', '#ec4899', '#6366f1', '#14b8a6', '#f43f5e', '#06b6d4', '#a855f7'] as const;

export interface Pen {
  id: string;
  key: string;
  name: string;
  color: string;
  unit: string;
  visible: boolean;
  tagType: string;
  groupId: number;
  /** Made-up series of the sample demo; never mixed with stored history. */
  demo?: boolean;
}

/** One history row: its stored local time text and one value per tag id. */
export type HistoryRow = { time: string } & Record<string, number | string | null>;

export interface HistoryModel {
  id?: string;
  name?: string;
  method?: string;
  interval?: string;
  tags?: unknown[];
  unit?: string;
  [k: string]: unknown;
}

const two = (n: number) => String(n).padStart(2, '0');

export function randomId(random: () => number = Math.random): string {
  let s = '';
  for (let i = 0; i < 8; i++) s += Math.floor(random() * 36).toString(36);
  return s;
}

/** A model's tag entry: a tag id, "<type group>:<tag id>", or {tagType, tagKey}. */
export function tagRefOf(entry: unknown): { tagType: string; tagKey: string } | null {
  if (typeof entry === 'string') {
    const colon = entry.indexOf(':');
    if (colon > 0) return { tagType: entry.slice(0, colon), tagKey: entry.slice(colon + 1) };
    return entry ? { tagType: '', tagKey: entry } : null;
  }
  if (entry && typeof entry === 'object') {
    const o = entry as Record<string, unknown>;
    const key = typeof o.tagKey === 'string' ? o.tagKey : typeof o.key === 'string' ? o.key : typeof o.id === 'string' ? o.id : '';
    return key ? { tagType: typeof o.tagType === 'string' ? o.tagType : '', tagKey: key } : null;
  }
  return null;
}

/** The tag record by group and id, else in every group. */
export function findTag(map: TagMap | null, ref: { tagType: string; tagKey: string }): { group: string; tag: TagRecord } | null {
  if (!map) return null;
  const inGroup = ref.tagType ? map[ref.tagType]?.[ref.tagKey] : undefined;
  if (inGroup) return { group: ref.tagType, tag: inGroup };
  for (const [group, tags] of Object.entries(map)) {
    const t = tags?.[ref.tagKey];
    if (t) return { group, tag: t };
  }
  return null;
}

const str = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** One pen per tag of every model, appended after `existing`, in pane `groupId`. */
export function pensFromModels(models: readonly HistoryModel[], map: TagMap | null, existing: readonly Pen[], groupId: number, random: () => number = Math.random): Pen[] {
  const out: Pen[] = [];
  for (const m of models) {
    for (const entry of m.tags ?? []) {
      const ref = tagRefOf(entry);
      if (!ref) continue;
      const found = findTag(map, ref);
      const n = existing.length + out.length;
      out.push({
        id: randomId(random),
        key: ref.tagKey,
        name: str(found?.tag.name) || ref.tagKey,
        color: PEN_COLORS[n % PEN_COLORS.length],
        unit: str(found?.tag.unit) || str(m.unit),
        visible: true,
        tagType: found?.group ?? ref.tagType,
        groupId,
      });
    }
  }
  return out;
}

export function paneOf(pen: Pen, index: number, panes: PaneCount): number {
  return Number.isInteger(pen.groupId) && pen.groupId >= 0 && pen.groupId < panes ? pen.groupId : index % panes;
}

/** "YYYY-MM-DDTHH:MM:SS" of a moment in local time. */
export function localText(d: Date): string {
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** The wall-clock fields of a stored time text (either "T" or a space between date and time). */
export function wallFields(time: string): [number, number, number, number, number, number] | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?/.exec(time);
  if (!m) return null;
  return [+m[1], +m[2], +m[3], +m[4], +m[5], +(m[6] ?? 0)];
}

/** A stored time as wall-clock milliseconds: a count that only compares and subtracts, free of zone shifts. */
export function wallMs(time: string): number {
  const f = wallFields(time);
  return f ? Date.UTC(f[0], f[1] - 1, f[2], f[3], f[4], f[5]) : NaN;
}

/** The moment a stored local time text names, for drawing on a time axis. */
export function localDate(time: string): Date | null {
  const f = wallFields(time);
  return f ? new Date(f[0], f[1] - 1, f[2], f[3], f[4], f[5]) : null;
}

export interface Range {
  start: Date;
  end: Date;
}

export const ROW_LIMIT: Readonly<Record<TimeRange, number>> = { '1h': 1000, '1d': 10000, '1m': 50000, '1y': 100000, custom: 200000 };

const HOUR = 3600_000;
const DAY = 24 * HOUR;

/** The chart's query range; "custom" without both ends is the last hour. */
export function chartRange(range: TimeRange, now: Date, custom?: { start: Date | null; end: Date | null }): Range {
  const end = new Date(now);
  switch (range) {
    case '1d':
      return { start: new Date(now.getTime() - DAY), end };
    case '1m':
      return { start: new Date(now.getTime() - 30 * DAY), end };
    case '1y':
      return { start: new Date(now.getFullYear(), 0, 1, 0, 0, 0), end };
    case 'custom':
      if (custom?.start && custom.end) return { start: custom.start, end: custom.end };
      return { start: new Date(now.getTime() - HOUR), end };
    default:
      return { start: new Date(now.getTime() - HOUR), end };
  }
}

const dayStart = (y: number, m: number, d: number) => new Date(y, m, d, 0, 0, 0);
// The last stored second of a day: the engine writes whole seconds, so a
// row at 23:59:30 is inside and the next day's 00:00:00 is not.
const dayEnd = (y: number, m: number, d: number) => new Date(y, m, d, 23, 59, 59);

export type Preset = 'today' | 'yesterday' | 'thisWeek' | 'lastWeek' | 'thisMonth' | 'lastMonth' | 'last7' | 'last30';
export const PRESETS: readonly Preset[] = ['today', 'yesterday', 'thisWeek', 'lastWeek', 'thisMonth', 'lastMonth', 'last7', 'last30'];

/** Whole local days; weeks start on Monday. */
export function presetRange(p: Preset, now: Date): Range {
  const y = now.getFullYear();
  const m = now.getMonth();
  const d = now.getDate();
  const sinceMonday = (now.getDay() + 6) % 7;
  switch (p) {
    case 'today':
      return { start: dayStart(y, m, d), end: dayEnd(y, m, d) };
    case 'yesterday':
      return { start: dayStart(y, m, d - 1), end: dayEnd(y, m, d - 1) };
    case 'thisWeek':
      return { start: dayStart(y, m, d - sinceMonday), end: dayEnd(y, m, d - sinceMonday + 6) };
    case 'lastWeek':
      return { start: dayStart(y, m, d - sinceMonday - 7), end: dayEnd(y, m, d - sinceMonday - 1) };
    case 'thisMonth':
      return { start: dayStart(y, m, 1), end: dayEnd(y, m + 1, 0) };
    case 'lastMonth':
      return { start: dayStart(y, m - 1, 1), end: dayEnd(y, m, 0) };
    case 'last7':
      return { start: dayStart(y, m, d - 6), end: dayEnd(y, m, d) };
    case 'last30':
      return { start: dayStart(y, m, d - 29), end: dayEnd(y, m, d) };
  }
}

export type RangeError = 'trend.err.bothDates' | 'trend.err.endBeforeStart' | 'trend.err.maxYear';

/** The custom range's check before "조회". */
export function checkCustom(start: Date | null, end: Date | null): RangeError | null {
  if (!start || !end || Number.isNaN(start.getTime()) || Number.isNaN(end.getTime())) return 'trend.err.bothDates';
  if (end.getTime() < start.getTime()) return 'trend.err.endBeforeStart';
  if (calendarDays(start, end) > 365) return 'trend.err.maxYear';
  return null;
}

/** Days between two moments on the wall clock (a 23- or 25-hour day still counts as one). */
export function calendarDays(a: Date, b: Date): number {
  return (wallMs(localText(b)) - wallMs(localText(a))) / DAY;
}

/**
 * Outlier removal per value: with both range ends, values beyond 20 % of the
 * span outside them; with only a maximum, values above 1.5 × max. A removed
 * value becomes a gap (null).
 */
export function withoutOutlier(v: number | null, rangeMin: unknown, rangeMax: unknown): number | null {
  if (v === null || !Number.isFinite(v)) return null;
  const max = numberOf(rangeMax);
  const min = numberOf(rangeMin);
  if (max === null) return v;
  if (min !== null) {
    const margin = 0.2 * (max - min);
    return v < min - margin || v > max + margin ? null : v;
  }
  return v > 1.5 * max ? null : v;
}

export function numberOf(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

export const THIN_TO = 2000;

/**
 * More than 2000 rows are thinned to every k-th row, k = ⌈rows / 2000⌉. So
 * that a short spike is never thinned away, the row holding each pen's
 * minimum and maximum stands in for the k-th row of its stretch.
 */
export function thin<R>(rows: readonly R[], valuesOf: ReadonlyArray<(r: R) => number | null>): R[] {
  if (rows.length <= THIN_TO) return rows.slice();
  const cols = valuesOf.map((get) => Float64Array.from(rows, (r) => get(r) ?? NaN));
  return thinIndexes(0, rows.length, cols).map((i) => rows[i]);
}

/** The rule of thin() over rows start..end-1 of value columns (NaN for a gap): the indexes kept. */
export function thinIndexes(start: number, end: number, cols: ReadonlyArray<ArrayLike<number>>): number[] {
  const n = end - start;
  const out: number[] = [];
  if (n <= THIN_TO) {
    for (let i = start; i < end; i++) out.push(i);
    return out;
  }
  const k = Math.ceil(n / THIN_TO);
  const extremes = new Set<number>();
  for (const col of cols) {
    let lo = -1;
    let hi = -1;
    let loV = Infinity;
    let hiV = -Infinity;
    for (let i = start; i < end; i++) {
      const v = col[i];
      if (v < loV) {
        loV = v;
        lo = i;
      }
      if (v > hiV) {
        hiV = v;
        hi = i;
      }
    }
    if (lo >= 0) extremes.add(lo);
    if (hi >= 0) extremes.add(hi);
  }
  const marks = [...extremes].sort((a, b) => a - b);
  let m = 0;
  for (let s = start; s < end; s += k) {
    if (m < marks.length && marks[m] < s + k) {
      while (m < marks.length && marks[m] < s + k) out.push(marks[m++]);
    } else out.push(s);
  }
  return out;
}

/** The axis label of a row's time. */
export function axisLabel(time: string, range: TimeRange): string {
  const f = wallFields(time);
  if (!f) return time;
  const hm = `${two(f[3])}:${two(f[4])}`;
  if (range === '1h' || range === '1d') return hm;
  if (range === '1m' || range === '1y') return `${f[1]}/${f[2]}`;
  return `${f[1]}/${f[2]} ${hm}`;
}

export interface PenStats {
  min: number;
  max: number;
  avg: number;
  current: number;
}

/** Over the loaded rows; without any, zeros and the live value as current. */
export function penStats(values: ReadonlyArray<number | null>, live: unknown): PenStats {
  const xs = values.filter((v): v is number => v !== null && Number.isFinite(v));
  if (xs.length === 0) return { min: 0, max: 0, avg: 0, current: numberOf(live) ?? 0 };
  let min = Infinity;
  let max = -Infinity;
  let sum = 0;
  for (const v of xs) {
    if (v < min) min = v;
    if (v > max) max = v;
    sum += v;
  }
  return { min, max, avg: sum / xs.length, current: xs[xs.length - 1] };
}

export const csvCell = (v: string) => (/[",\r\n]/.test(v) ? `"${v.replace(/"/g, '""')}"` : v);

/** The chart CSV: BOM, "시간" and one column per pen, a line per row. */
export function chartCsv(pens: readonly Pen[], s: Series, range: TimeRange, demoLabel: string): string {
  const head = ['시간', ...pens.map((p) => `${p.demo ? `${demoLabel} ` : ''}${p.name} (${p.unit})`)];
  const lines = [head.map(csvCell).join(',')];
  s.times.forEach((time, i) => {
    const cells = [axisLabel(time, range), ...pens.map((p) => {
      const v = valueAt(s, p.key, i);
      return v === null ? '' : String(v);
    })];
    lines.push(cells.map(csvCell).join(','));
  });
  return '\uFEFF' + lines.join('\r\n') + '\r\n';
}

export function chartCsvName(now: Date): string {
  return `trend_${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}_${two(now.getHours())}${two(now.getMinutes())}.csv`;
}

const DEMO_SHAPE: Readonly<Record<Exclude<TimeRange, 'custom'>, { count: number; stepMs: number }>> = {
  '1h': { count: 60, stepMs: 60_000 },
  '1d': { count: 144, stepMs: 600_000 },
  '1m': { count: 90, stepMs: 8 * HOUR },
  '1y': { count: 120, stepMs: 3 * DAY },
};

export const DEMO_PENS: ReadonlyArray<Pick<Pen, 'key' | 'name' | 'unit'>> = [
  { key: '__demo_temp', name: '온도', unit: '℃' },
  { key: '__demo_pressure', name: '압력', unit: 'MPa' },
  { key: '__demo_flow', name: '유량', unit: 'm³/h' },
];

/** The three made-up pens and their series: sine waves with noise, ending now. */
export function demoSeries(range: TimeRange, now: Date, random: () => number = Math.random): { pens: Pen[]; series: Series } {
  const shape = DEMO_SHAPE[range === 'custom' ? '1h' : range];
  const pens: Pen[] = DEMO_PENS.map((p, i) => ({ ...p, id: `demo${i}`, color: PEN_COLORS[i], visible: true, tagType: 'DEMO', groupId: 0, demo: true }));
  const rows: HistoryRow[] = [];
  for (let i = 0; i < shape.count; i++) {
    const at = new Date(now.getTime() - (shape.count - 1 - i) * shape.stepMs);
    const phase = (i / shape.count) * Math.PI * 4;
    const row: HistoryRow = { time: localText(at).replace('T', ' ') };
    row.__demo_temp = round2(22 + 4 * Math.sin(phase) + (random() - 0.5));
    row.__demo_pressure = round2(0.5 + 0.1 * Math.sin(phase + 1) + (random() - 0.5) * 0.02);
    row.__demo_flow = round2(120 + 30 * Math.sin(phase / 2) + (random() - 0.5) * 6);
    rows.push(row);
  }
  return { pens, series: seriesOf(rows, DEMO_PENS.map((p) => p.key)) };
}

const round2 = (v: number) => Math.round(v * 100) / 100;

/** A history answer's rows in the shape the view uses (values as numbers or null). */
export function rowsOf(data: unknown): HistoryRow[] {
  if (!Array.isArray(data)) return [];
  const out: HistoryRow[] = [];
  for (const r of data) {
    if (!r || typeof r !== 'object' || typeof (r as { time?: unknown }).time !== 'string') continue;
    const row: HistoryRow = { time: (r as { time: string }).time };
    for (const [k, v] of Object.entries(r as Record<string, unknown>)) if (k !== 'time') row[k] = numberOf(v);
    out.push(row);
  }
  return out;
}

/**
 * The chart's form of a history answer: the stored time texts, their moments
 * (seconds since the epoch, for the time axis) and one value column per tag
 * (NaN where the row has no value).
 */
export interface Series {
  times: string[];
  xs: Float64Array;
  values: Record<string, Float64Array>;
}

export const emptySeries = (): Series => ({ times: [], xs: new Float64Array(0), values: {} });

/**
 * Reads an answer's rows into a series of the listed tags. Each local hour's
 * start is worked out once through the calendar (so a daylight-saving hour
 * lands where the zone puts it); the minutes and seconds are added to it.
 */
export function seriesOf(data: unknown, keys: readonly string[]): Series {
  const list = Array.isArray(data) ? data : [];
  const times: string[] = [];
  const xs: number[] = [];
  const cols = keys.map(() => [] as number[]);
  let hour = '';
  let base = NaN;
  for (const r of list) {
    const t = r && typeof r === 'object' ? (r as { time?: unknown }).time : undefined;
    if (typeof t !== 'string') continue;
    if (hour === '' || !t.startsWith(hour)) {
      hour = t.slice(0, 13);
      base = (localDate(`${hour}:00:00`)?.getTime() ?? NaN) / 1000;
    }
    const two = (at: number) => (t.charCodeAt(at) - 48) * 10 + (t.charCodeAt(at + 1) - 48);
    times.push(t);
    xs.push(t.length >= 19 ? base + two(14) * 60 + two(17) : t.length >= 16 ? base + two(14) * 60 : NaN);
    const row = r as Record<string, unknown>;
    for (let k = 0; k < keys.length; k++) {
      const v = row[keys[k]];
      cols[k].push(typeof v === 'number' ? v : (numberOf(v) ?? NaN));
    }
  }
  const values: Record<string, Float64Array> = {};
  keys.forEach((k, i) => (values[k] = Float64Array.from(cols[i])));
  return { times, xs: Float64Array.from(xs), values };
}

/** A value of a series, or null for a gap. */
export const valueAt = (s: Series, key: string, i: number): number | null => {
  const v = s.values[key]?.[i];
  return v === undefined || v !== v ? null : v;
};

/** The series with each value outside its tag's range turned into a gap (a column without a range is shared, not copied). */
export function withoutOutliers(s: Series, limits: ReadonlyArray<{ key: string; min: unknown; max: unknown }>): Series {
  const values = { ...s.values };
  for (const l of limits) {
    const col = s.values[l.key];
    if (!col) continue;
    values[l.key] = col.map((v) => withoutOutlier(v !== v ? null : v, l.min, l.max) ?? NaN);
  }
  return { ...s, values };
}
