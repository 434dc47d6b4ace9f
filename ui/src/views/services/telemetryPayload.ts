// What the edge telemetry sender sends on one tick: the values of the
// exposed tags under their aliases when something changed, a heartbeat when
// none was sent for 30 s, both as the relay's request bodies. Pure: the
// sender hands in the tags, the live values, the clock and the last sending.
import type { TagMap } from '../../api/tags';
import { isExposed } from './exposure';

export const HEARTBEAT_MS = 30000;
/** A number has changed when it moved by at least this much. */
export const NUMBER_STEP = 0.01;

export type SentValue = number | string;

export interface LastSending {
  values: Readonly<Record<string, SentValue>>;
  at: number;
}

export interface TickInput {
  tags: TagMap;
  /** Live values by tag id. */
  live: Readonly<Record<string, unknown>>;
  siteId: number;
  now: number;
  last: LastSending | null;
}

export interface Sending {
  kind: 'telemetry' | 'heartbeat';
  body: Record<string, unknown>;
}

export interface TickResult {
  sends: Sending[];
  last: LastSending | null;
}

const isBlank = (v: unknown) => v === undefined || v === null || (typeof v === 'string' && v.trim() === '');

function valueOf(live: unknown, stored: unknown): SentValue | null {
  if (!isBlank(live)) {
    if (typeof live === 'number') return Number.isFinite(live) ? live : null;
    if (typeof live === 'boolean') return live ? 1 : 0;
    return String(live);
  }
  if (isBlank(stored)) return null;
  if (typeof stored === 'number') return Number.isFinite(stored) ? stored : null;
  const s = String(stored);
  const n = Number(s.trim());
  return Number.isFinite(n) ? n : s;
}

function differs(a: SentValue, b: SentValue): boolean {
  if (typeof a === 'number' && typeof b === 'number') return Math.abs(a - b) >= NUMBER_STEP;
  return a !== b;
}

export function changed(now: Readonly<Record<string, SentValue>>, before: Readonly<Record<string, SentValue>> | null): boolean {
  const prev = before ?? {};
  for (const [alias, v] of Object.entries(now)) if (!(alias in prev) || differs(v, prev[alias])) return true;
  return Object.keys(prev).some((alias) => !(alias in now));
}

export function telemetryTick(input: TickInput): TickResult {
  const data: Record<string, SentValue> = {};
  const meta: Record<string, { type: string; name: string }> = {};
  for (const [group, byKey] of Object.entries(input.tags ?? {})) {
    for (const [mapKey, r] of Object.entries(byKey ?? {})) {
      if (!r || !isExposed(r)) continue;
      const alias = typeof r.alias === 'string' ? r.alias.trim() : '';
      if (alias === '') continue;
      const id = typeof r.id === 'string' && r.id ? r.id : mapKey;
      const v = valueOf(input.live[id], r.value);
      if (v === null) continue;
      data[alias] = v;
      meta[alias] = { type: typeof r.type === 'string' && r.type ? r.type : group, name: typeof r.name === 'string' ? r.name : '' };
    }
  }
  if (Object.keys(data).length === 0) return { sends: [], last: input.last };
  const isChanged = changed(data, input.last?.values ?? null);
  const due = input.last === null || input.now - input.last.at >= HEARTBEAT_MS;
  if (!isChanged && !due) return { sends: [], last: input.last };
  const sends: Sending[] = [];
  if (isChanged) sends.push({ kind: 'telemetry', body: { siteId: input.siteId, data, meta } });
  if (due) sends.push({ kind: 'heartbeat', body: { siteId: input.siteId } });
  return { sends, last: { values: data, at: input.now } };
}

/** The relay request of one sending. */
export function forwardRequest(url: string, body: Record<string, unknown>, siteKey: string | null): { url: string; body: Record<string, unknown>; authorization: string } {
  return { url, body, authorization: siteKey ? `Bearer ${siteKey}` : '' };
}
