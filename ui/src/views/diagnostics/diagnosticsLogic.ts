// Pure rules of the signal diagnostics: a tag's status and driver, the
// memory of when each value last changed and was last seen, the health
// figures, filters, sorting, the "last received" text, the CSV report and
// the communication event filters.
import type { TagMap, TagRecord } from '../../api/tags';
import { t, type MessageKey } from '../../messages';
import { LOST_AFTER_MS, type FreshEntry } from '../tags/manage/tagManageLogic';

export type Status = 'ERROR' | 'TIMEOUT' | 'NO_DATA' | 'GOOD';
export const STATUS_ORDER: readonly Status[] = ['ERROR', 'TIMEOUT', 'NO_DATA', 'GOOD'];
export const STATUS_TEXT: Readonly<Record<Status, MessageKey>> = {
  ERROR: 'diag.status.ERROR',
  TIMEOUT: 'diag.status.TIMEOUT',
  NO_DATA: 'diag.status.NO_DATA',
  GOOD: 'diag.status.GOOD',
};

const PHYSICAL = new Set(['AI', 'AO', 'DI', 'DO', 'BI', 'BO', 'AD', 'BD']);

const present = (v: unknown): boolean => v !== undefined && v !== null && v !== '';

export interface StatusInput {
  quality: unknown;
  value: unknown;
  type: string;
  /** Whether GET /api/tags/cache answered this round. */
  cacheAnswered: boolean;
  inCache: boolean;
  /** Time since the engine last read the tag from its device, when it reads it. */
  readAgeMs?: number;
}

export function tagStatus(s: StatusInput): Status {
  const q = typeof s.quality === 'string' ? s.quality.toLowerCase() : '';
  if (q === 'bad' || q === 'error' || q === 'disconnected') return 'ERROR';
  if (q === 'timeout') return 'TIMEOUT';
  // The server keeps a silent device's last value and marks no quality: a
  // reading older than the communication-loss bound is a timeout, not good.
  if (s.readAgeMs !== undefined && s.readAgeMs > LOST_AFTER_MS) return 'TIMEOUT';
  if (!present(s.value)) return 'NO_DATA';
  if (s.cacheAnswered && PHYSICAL.has(s.type.toUpperCase()) && !s.inCache) return 'NO_DATA';
  return 'GOOD';
}

function readAge(e: FreshEntry | undefined): number | undefined {
  const ms = Number(e?.read_age_ms);
  return e?.read_age_ms !== undefined && Number.isFinite(ms) ? ms : undefined;
}

const text = (v: unknown): string => (v === undefined || v === null ? '' : String(v));

export function driverOf(rec: TagRecord, type: string): string {
  const port = text(rec.comm_port).trim().toLowerCase();
  const address = text(rec.address).toLowerCase();
  const ty = type.toUpperCase();
  if (port.includes('com') || /^ch\d+$/.test(port)) return 'Modbus RTU';
  if (port.includes(':') || address.includes('tcp')) return 'Modbus TCP';
  if (address.includes('bacnet') || ty === 'AV' || ty === 'BV') return 'BACnet';
  if (address.includes('mqtt')) return 'MQTT';
  if (address.includes('opc')) return 'OPC UA';
  if (address.includes('virtual') || ty === 'VA' || ty === 'VD' || ty === 'SV') return 'Internal';
  if (PHYSICAL.has(ty)) return 'Modbus';
  const own = text(rec.driver) || text(rec.protocol);
  return own || 'DB';
}

export interface DiagRow {
  id: string;
  name: string;
  group: string;
  type: string;
  value: unknown;
  unit: string;
  description: string;
  status: Status;
  updatedAt: number | null;
  /** Since the tag was last seen live; null when never. */
  elapsedMs: number | null;
  driver: string;
  inLiveCache: boolean;
}

/** What the view remembers between refreshes, by tag id. */
export interface Memory {
  lastText: Record<string, string>;
  updatedAt: Record<string, number>;
  seenAt: Record<string, number>;
}

export const emptyMemory = (): Memory => ({ lastText: {}, updatedAt: {}, seenAt: {} });

export interface RefreshInput {
  /** The tag list's answer (the map itself, or an envelope with `data`). */
  tags: unknown;
  /** The cache's values, or null when it did not answer. */
  cache: Record<string, unknown> | null;
  /** The page's live values and qualities; a live value only where `liveAt` has the tag. */
  live: { values: Record<string, unknown>; qualities: Record<string, unknown>; liveAt: Record<string, number> };
  /** The engine's reading ages by tag id, or null when they could not be read. */
  freshness?: Record<string, FreshEntry> | null;
  now: number;
}

export function tagMapOf(answer: unknown): TagMap {
  if (!answer || typeof answer !== 'object') return {};
  const data = (answer as { data?: unknown }).data;
  return (data && typeof data === 'object' ? data : answer) as TagMap;
}

/** One refresh: the rows and the memory after it. */
export function diagnose(input: RefreshInput, memory: Memory): { rows: DiagRow[]; memory: Memory } {
  const next: Memory = { lastText: { ...memory.lastText }, updatedAt: { ...memory.updatedAt }, seenAt: { ...memory.seenAt } };
  const rows: DiagRow[] = [];
  for (const [group, tags] of Object.entries(tagMapOf(input.tags))) {
    if (!tags || typeof tags !== 'object') continue;
    for (const [key, rec] of Object.entries(tags)) {
      if (!rec || typeof rec !== 'object') continue;
      const id = String(rec.id ?? rec.tagId ?? rec.key ?? rec.name ?? key);
      const type = String(rec.type ?? group);
      const inCache = !!input.cache && Object.prototype.hasOwnProperty.call(input.cache, id);
      const liveHas = input.live.liveAt[id] !== undefined && input.live.values[id] !== undefined;
      const value = liveHas ? input.live.values[id] : inCache ? input.cache![id] : rec.value;
      const shown = text(value);
      if (next.lastText[id] !== shown) {
        next.lastText[id] = shown;
        next.updatedAt[id] = input.now;
      }
      if (inCache || liveHas) next.seenAt[id] = input.now;
      const quality = input.live.qualities[id] ?? rec.quality;
      const seen = next.seenAt[id];
      rows.push({
        id,
        name: text(rec.name) || id,
        group,
        type,
        value,
        unit: text(rec.unit),
        description: text(rec.description),
        status: tagStatus({ quality, value, type, cacheAnswered: !!input.cache, inCache, readAgeMs: readAge(input.freshness?.[id]) }),
        updatedAt: next.updatedAt[id] ?? null,
        elapsedMs: seen === undefined ? null : input.now - seen,
        driver: driverOf(rec, type),
        inLiveCache: inCache,
      });
    }
  }
  return { rows, memory: next };
}

export interface Health {
  total: number;
  good: number;
  timeout: number;
  error: number;
  percent: number;
  /** Errors and time-outs together. */
  bad: number;
}

export function health(rows: readonly DiagRow[]): Health {
  const total = rows.length;
  const good = rows.filter((r) => r.status === 'GOOD').length;
  const timeout = rows.filter((r) => r.status === 'TIMEOUT').length;
  const error = rows.filter((r) => r.status === 'ERROR' || r.status === 'NO_DATA').length;
  return { total, good, timeout, error, bad: error + timeout, percent: total === 0 ? 100 : Math.round((good / total) * 100) };
}

export type StatusFilter = 'all' | 'bad' | 'good';
export type SortKey = 'status' | 'name' | 'updated';

export interface View {
  status: StatusFilter;
  /** A type group, or '' for all. */
  group: string;
  search: string;
  sort: SortKey;
  reverse: boolean;
}

export function visibleRows(rows: readonly DiagRow[], v: View): DiagRow[] {
  const q = v.search.trim().toLowerCase();
  const kept = rows.filter(
    (r) =>
      (v.status === 'all' || (v.status === 'good') === (r.status === 'GOOD')) &&
      (!v.group || r.group === v.group) &&
      (!q || [r.id, r.name, r.description, r.driver].some((f) => f.toLowerCase().includes(q))),
  );
  const cmp: Record<SortKey, (a: DiagRow, b: DiagRow) => number> = {
    status: (a, b) => STATUS_ORDER.indexOf(a.status) - STATUS_ORDER.indexOf(b.status),
    name: (a, b) => a.name.localeCompare(b.name),
    updated: (a, b) => (b.updatedAt ?? -Infinity) - (a.updatedAt ?? -Infinity),
  };
  const by = cmp[v.sort];
  return kept.sort((a, b) => (v.reverse ? -by(a, b) : by(a, b)));
}

/** The "last received" text of a time since. */
export function lastReceivedText(elapsedMs: number | null): string {
  if (elapsedMs === null) return t('diag.never');
  if (elapsedMs < 2000) return t('diag.justNow');
  if (elapsedMs < 60_000) return t('diag.secondsAgo', (elapsedMs / 1000).toFixed(1));
  if (elapsedMs < 3_600_000) {
    const m = Math.floor(elapsedMs / 60_000);
    return m >= 5 ? t('diag.minutesAgo', m) + t('diag.delayed') : t('diag.minutesAgo', m);
  }
  return t('diag.hoursAgo', Math.floor(elapsedMs / 3_600_000)) + t('diag.delayed');
}

const quoted = (v: unknown): string => `"${text(v).replace(/"/g, '""')}"`;

/** The CSV report of the rows, or null when there are none. */
export function csvReport(rows: readonly DiagRow[]): string | null {
  if (rows.length === 0) return null;
  const header = ['Tag ID', 'Name', 'Group', 'Type', 'Value', 'Unit', 'Status', 'Driver', 'Last Updated'];
  const lines = [header.map(quoted).join(',')];
  for (const r of rows)
    lines.push(
      [r.id, r.name, r.group, r.type, r.value, r.unit, `${r.status} / ${t(STATUS_TEXT[r.status])}`, r.driver, r.updatedAt === null ? '' : new Date(r.updatedAt).toISOString()]
        .map(quoted)
        .join(','),
    );
  return '\ufeff' + lines.join('\r\n') + '\r\n';
}

export const csvFileName = (now: number): string => `tag_diagnostics_${new Date(now).toISOString().slice(0, 10)}.csv`;

export interface CommEvent {
  tsMs: number;
  kind: string;
  target: string;
  message: string;
  ok?: boolean | null;
}

export const EVENT_KINDS: Readonly<Record<string, MessageKey>> = {
  control: 'diag.kind.control',
  result: 'diag.kind.result',
  connect: 'diag.kind.connect',
  disconnect: 'diag.kind.disconnect',
  read_fail: 'diag.kind.read_fail',
  write_fail: 'diag.kind.write_fail',
};

export const kindName = (kind: string): string => (EVENT_KINDS[kind] ? t(EVENT_KINDS[kind]) : kind);

export type EventFilter = 'all' | 'control' | 'link' | 'fail';

export function visibleEvents(events: readonly CommEvent[], filter: EventFilter, search: string): CommEvent[] {
  const q = search.trim().toLowerCase();
  const fits = (e: CommEvent): boolean => {
    switch (filter) {
      case 'control':
        return e.kind === 'control' || e.kind === 'result';
      case 'link':
        return e.kind === 'connect' || e.kind === 'disconnect';
      case 'fail':
        return e.kind === 'read_fail' || e.kind === 'write_fail' || e.kind === 'disconnect' || (e.kind === 'result' && e.ok === false);
      default:
        return true;
    }
  };
  return events.filter((e) => fits(e) && (!q || [e.target, e.message, kindName(e.kind)].some((f) => text(f).toLowerCase().includes(q))));
}

/** The events of the route's answer (a list, or {events}). */
export function eventsOf(answer: unknown): CommEvent[] {
  const list = Array.isArray(answer) ? answer : (answer as { events?: unknown } | null)?.events;
  return Array.isArray(list) ? (list.filter((e) => e && typeof e === 'object') as CommEvent[]) : [];
}
