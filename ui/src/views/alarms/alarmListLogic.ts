// The alarm lists of the history dialog, the alarm window and the database
// manager: counts, severity filter, search, sorting, the rows made from the
// stored alarm history, and the severity colours.
import type { AlarmHistoryEntry } from '../../live/alarmLogic';
import { bindings, componentsOf, type Page } from '../../pages/model';

/** A list row: a history entry, with the clear time of a stored row. */
export interface AlarmRow extends AlarmHistoryEntry {
  clearedTime?: string;
}

export type SortKey = 'timestamp' | 'clearedTime' | 'severity' | 'alarmName' | 'tagName' | 'message' | 'acknowledged';
export interface Sort {
  key: SortKey;
  desc: boolean;
}
export const FIRST_SORT: Sort = { key: 'timestamp', desc: true };

/** Clicking the sorted column reverses it; another column sorts ascending. */
export function nextSort(current: Sort, key: SortKey): Sort {
  return current.key === key ? { key, desc: !current.desc } : { key, desc: false };
}

export type SeverityFilter = 'all' | '위험' | '경고';

export interface Counts {
  all: number;
  danger: number;
  warning: number;
  unacked: number;
}

export function countsOf(rows: readonly AlarmRow[]): Counts {
  let danger = 0;
  let warning = 0;
  let unacked = 0;
  for (const r of rows) {
    if (r.severity === '위험') danger++;
    else if (r.severity === '경고') warning++;
    if (!r.acknowledged) unacked++;
  }
  return { all: rows.length, danger, warning, unacked };
}

/** Text timestamps of both forms ("2026. 1. 5. 09:00:00" and "2026-01-05 09:00:00") sort by time. */
function timeKey(s: string | undefined): string {
  if (!s) return '';
  const m = /^(\d{4})[.-]\s*(\d{1,2})[.-]\s*(\d{1,2})\.?\s+(\d{1,2}):(\d{2}):(\d{2})/.exec(s);
  if (!m) return s;
  const p = (v: string) => v.padStart(2, '0');
  return `${m[1]}-${p(m[2])}-${p(m[3])} ${p(m[4])}:${m[5]}:${m[6]}${s.slice(m[0].length)}`;
}

export function visibleRows(rows: readonly AlarmRow[], filter: SeverityFilter, search: string, sort: Sort): AlarmRow[] {
  const q = search.trim().toLowerCase();
  const kept = rows.filter(
    (r) =>
      (filter === 'all' || r.severity === filter) &&
      (q === '' || r.alarmName.toLowerCase().includes(q) || r.tagName.toLowerCase().includes(q) || r.message.toLowerCase().includes(q)),
  );
  const isTime = sort.key === 'timestamp' || sort.key === 'clearedTime';
  const dir = sort.desc ? -1 : 1;
  // Keys are worked out once per row, not once per comparison; the index
  // breaks ties, so equal rows keep their order.
  const keyed = kept.map((r, i) => {
    const v = r[sort.key];
    const key: string | number = typeof v === 'boolean' ? Number(v) : isTime ? timeKey(v as string | undefined) : String(v ?? '').toLowerCase();
    return { r, i, key };
  });
  keyed.sort((a, b) => (a.key < b.key ? -dir : a.key > b.key ? dir : a.i - b.i));
  return keyed.map((k) => k.r);
}

export const SEVERITY_COLOURS: Readonly<Record<string, string>> = { 해지: '#22c55e', 경고: '#f97316', 위험: '#ef4444', 주의: '#eab308' };

export function severityColour(severity: string): string {
  return SEVERITY_COLOURS[severity] ?? SEVERITY_COLOURS['주의'];
}

/** The 10 % tint of an unacknowledged entry that is not a clear event, else none. */
export function rowTint(r: AlarmRow): string | undefined {
  if (r.acknowledged || r.isClearEvent) return undefined;
  return `${severityColour(r.severity)}1a`;
}

/** A row of get_alarm_history_logs. */
export interface StoredAlarm {
  id?: unknown;
  start_time?: unknown;
  end_time?: unknown;
  tag_id?: unknown;
  message?: unknown;
  priority?: unknown;
  status?: unknown;
  ack?: unknown;
}

export interface NamedRule {
  name?: unknown;
  tagName?: unknown;
}

const text = (v: unknown) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

/** The rule name of the tag, else the message without " 발생" or " 해지" at its end, else the tag. */
export function storedAlarmName(tag: string, message: string, rules: readonly NamedRule[]): string {
  const rule = rules.find((r) => r.tagName === tag && typeof r.name === 'string' && r.name !== '');
  if (rule) return rule.name as string;
  const bare = message.replace(/ (발생|해지)$/, '');
  return bare !== '' ? bare : tag;
}

export function storedRows(rows: readonly StoredAlarm[], rules: readonly NamedRule[]): AlarmRow[] {
  return rows.map((r) => {
    const tag = text(r.tag_id);
    const message = text(r.message);
    const id = text(r.id);
    return {
      id,
      originalAlarmId: id,
      timestamp: text(r.start_time),
      clearedTime: text(r.end_time),
      severity: text(r.priority),
      alarmName: storedAlarmName(tag, message, rules),
      tagName: tag,
      message,
      acknowledged: r.ack === true || r.ack === 1,
      isClearEvent: false,
    };
  });
}

/** The rules stored under "scada_alarms" (a JSON list), or none. */
export function rulesOfSetting(v: unknown): NamedRule[] {
  if (Array.isArray(v)) return v as NamedRule[];
  if (typeof v !== 'string' || v === '') return [];
  try {
    const parsed = JSON.parse(v) as unknown;
    return Array.isArray(parsed) ? (parsed as NamedRule[]) : [];
  } catch {
    return [];
  }
}

function hasTagId(nodes: unknown, tag: string): boolean {
  const list = Array.isArray(nodes) ? nodes : nodes && typeof nodes === 'object' && Array.isArray((nodes as { nodes?: unknown }).nodes) ? (nodes as { nodes: unknown[] }).nodes : [];
  return list.some((n) => {
    const cfg = (n as { config?: { tagId?: unknown }; data?: { config?: { tagId?: unknown } } } | null) ?? null;
    return cfg?.config?.tagId === tag || cfg?.data?.config?.tagId === tag;
  });
}

/**
 * The page of a tag: the first page, in page order, with a component bound to
 * it, or whose logic nodes have it configured; a dashboard page also by its
 * own logic nodes.
 */
export function pageOfTag(pages: readonly Page[], logicByPage: Readonly<Record<string, unknown>>, tag: string): string | null {
  if (!tag) return null;
  for (const p of pages) {
    const bound = componentsOf(p).some((c) => bindings(c).some(([, id]) => id === tag));
    const own = (p as { type?: unknown; logic?: unknown });
    if (bound || hasTagId(logicByPage[p.id], tag) || (own.type === 'dashboard' && hasTagId(own.logic, tag))) return p.id;
  }
  return null;
}
