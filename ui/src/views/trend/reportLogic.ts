// Pure rules of the report table: its columns, the output period and the
// model's own step, the rows that stay, search and sort, the range checks
// and the export files' names and texts. Times stay the stored local wall
// clock texts: the table shows them as stored, the step compares them as
// wall-clock counts, and the query sends local texts in the same form.
import type { TagMap } from '../../api/tags';
import { csvCell, findTag, localText, tagRefOf, wallMs, type HistoryModel, type HistoryRow } from './trendLogic';

export type Period = 'all' | 'hour' | 'day' | 'week' | 'month';
export const PERIODS: readonly Period[] = ['all', 'hour', 'day', 'week', 'month'];
export const PERIOD_SECS: Readonly<Record<Period, number>> = { all: 0, hour: 3600, day: 86400, week: 7 * 86400, month: 30 * 86400 };

const MODEL_INTERVAL: Readonly<Record<string, number>> = {
  '5분': 300,
  '10분': 600,
  '15분': 900,
  '30분': 1800,
  '1시간': 3600,
  '6시간': 21600,
  '1일': 86400,
};

/** A model's own interval in seconds (a typed number of seconds too); 0 when it has none. */
export function modelIntervalSecs(m: HistoryModel | undefined): number {
  const v = m?.interval;
  if (typeof v !== 'string') return 0;
  if (v in MODEL_INTERVAL) return MODEL_INTERVAL[v];
  return /^\d+$/.test(v.trim()) ? Number(v.trim()) : 0;
}

/** The larger of the output period and the first model's own interval. */
export function reportStep(period: Period, models: readonly HistoryModel[]): number {
  return Math.max(PERIOD_SECS[period], modelIntervalSecs(models[0]));
}

/** Rows in time order; a row stays when it is at least one step after the last row that stayed. */
export function stepRows(rows: readonly HistoryRow[], stepSecs: number): HistoryRow[] {
  const sorted = [...rows].sort((a, b) => (a.time < b.time ? -1 : a.time > b.time ? 1 : 0));
  if (stepSecs <= 0) return sorted;
  const out: HistoryRow[] = [];
  let last = -Infinity;
  for (const r of sorted) {
    const at = wallMs(r.time);
    if (Number.isNaN(at)) continue;
    if (at - last >= stepSecs * 1000) {
      out.push(r);
      last = at;
    }
  }
  return out;
}

export interface Column {
  key: string;
  head: string;
}

/** One column per tag of the chosen models (each tag once): alias, else name, else id, with the unit. */
export function reportColumns(models: readonly HistoryModel[], map: TagMap | null): Column[] {
  const seen = new Set<string>();
  const out: Column[] = [];
  for (const m of models)
    for (const entry of m.tags ?? []) {
      const ref = tagRefOf(entry);
      if (!ref || seen.has(ref.tagKey)) continue;
      seen.add(ref.tagKey);
      const tag = findTag(map, ref)?.tag;
      const label = [tag?.alias, tag?.name].find((v) => typeof v === 'string' && v !== '') as string | undefined;
      const unit = typeof tag?.unit === 'string' && tag.unit ? tag.unit : typeof m.unit === 'string' ? m.unit : '';
      out.push({ key: ref.tagKey, head: `${label ?? ref.tagKey}${unit ? ` (${unit})` : ''}` });
    }
  return out;
}

/** A value as the table shows it: numbers with two decimals, missing ones as "-". */
export function cellText(v: unknown): string {
  return typeof v === 'number' && Number.isFinite(v) ? v.toFixed(2) : '-';
}

export function searchRows(rows: readonly HistoryRow[], columns: readonly Column[], text: string): HistoryRow[] {
  const q = text.trim();
  if (!q) return rows.slice();
  return rows.filter((r) => r.time.includes(q) || columns.some((c) => cellText(r[c.key]).includes(q)));
}

export function sortRows(rows: readonly HistoryRow[], ascending: boolean): HistoryRow[] {
  const s = [...rows].sort((a, b) => (a.time < b.time ? -1 : a.time > b.time ? 1 : 0));
  return ascending ? s : s.reverse();
}

export type ReportError = 'report.err.noTags' | 'report.err.endBeforeStart' | 'report.err.maxYear';

export function checkReport(columns: readonly Column[], start: Date, end: Date): ReportError | null {
  if (columns.length === 0) return 'report.err.noTags';
  if (!(end.getTime() > start.getTime())) return 'report.err.endBeforeStart';
  if ((wallMs(localText(end)) - wallMs(localText(start))) / 86400_000 > 365) return 'report.err.maxYear';
  return null;
}

export type Quick = 'hour' | 'day' | 'week' | 'month';
export function quickRange(q: Quick, now: Date): { start: Date; end: Date } {
  const ms = { hour: 3600_000, day: 86400_000, week: 7 * 86400_000, month: 30 * 86400_000 }[q];
  return { start: new Date(now.getTime() - ms), end: new Date(now) };
}

const compact = (d: Date) => localText(d).slice(0, 16).replace(/[-:]/g, '').replace('T', '_');

export function reportBaseName(models: readonly HistoryModel[], start: Date, end: Date): string {
  const names = models.map((m) => m.name ?? m.id ?? '').join(', ');
  return `Report_${names}_${compact(start)}_${compact(end)}`.replace(/[\\/:*?"<>|]/g, '_');
}

/** "Time" and the column heads, then one line per row; values as stored, missing ones empty. */
export function reportTable(columns: readonly Column[], rows: readonly HistoryRow[]): { head: string[]; body: Array<Array<string | number | null>> } {
  return {
    head: ['Time', ...columns.map((c) => c.head)],
    body: rows.map((r) => [r.time, ...columns.map((c) => (typeof r[c.key] === 'number' ? (r[c.key] as number) : null))]),
  };
}

export function reportCsv(columns: readonly Column[], rows: readonly HistoryRow[]): string {
  const t = reportTable(columns, rows);
  const lines = [t.head, ...t.body.map((r) => r.map((v) => (v === null ? '' : String(v))))].map((cells) => cells.map(csvCell).join(','));
  return '\uFEFF' + lines.join('\r\n') + '\r\n';
}

export function rangeText(d: Date): string {
  return localText(d).replace('T', ' ').slice(0, 16);
}
