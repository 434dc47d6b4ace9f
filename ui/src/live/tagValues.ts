// Pure rules of the live tag store: how polled, cached and live values are
// normalised, scaled and merged, and which source wins. Every source hands
// in the time its data was read (a request's start, an event's arrival), so
// an answer that was already on its way when a newer value came cannot
// overwrite it.
import type { TagMap } from '../api/tags';

export type TagValue = number | string;

export interface TagMeta {
  scale?: number;
  read_expr?: string;
  type?: string;
}

export interface LiveState {
  values: Record<string, TagValue>;
  liveAt: Record<string, number>; // arrival of the last live value, ms
  qualities: Record<string, unknown>;
  meta: Record<string, TagMeta>;
  /** The newest tag map read (with cache values merged), and when it was read. */
  tagMap: TagMap;
  mapAt: number;
}

/** A cached value is ignored for this long after a live value of the same tag. */
export const LIVE_WINS_MS = 2500;

export function emptyLiveState(): LiveState {
  return { values: {}, liveAt: {}, qualities: {}, meta: {}, tagMap: {}, mapAt: -Infinity };
}

function isTextTag(meta: TagMeta | undefined): boolean {
  return (meta?.type ?? '').toUpperCase() === 'SV';
}

function numericText(v: string): number | null {
  const t = v.trim();
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** A live or cached value: numbers stay, numeric text becomes its number, "true" 1, anything else 0. */
export function normalizeLive(v: unknown, meta?: TagMeta): TagValue {
  if (isTextTag(meta)) return v === null || v === undefined ? '' : String(v);
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'boolean') return v ? 1 : 0;
  if (typeof v === 'string') {
    const n = numericText(v);
    if (n !== null) return n;
    return v.trim().toLowerCase() === 'true' ? 1 : 0;
  }
  return 0;
}

/** A polled value: booleans 1/0, empty text 0, numeric text its number, other text stays text. */
export function normalizePolled(v: unknown, meta?: TagMeta): TagValue {
  if (isTextTag(meta)) return v === null || v === undefined ? '' : String(v);
  if (typeof v === 'boolean') return v ? 1 : 0;
  if (typeof v === 'number') return Number.isFinite(v) ? v : 0;
  if (typeof v === 'string') {
    if (v.trim() === '') return 0;
    const n = numericText(v);
    return n !== null ? n : v;
  }
  if (v === null || v === undefined) return 0;
  return String(v);
}

/** Applies the tag's scale (when it has one other than 1 and no read expression). */
export function scaleValue(v: TagValue, meta?: TagMeta): TagValue {
  if (typeof v !== 'number' || !meta) return v;
  const s = meta.scale;
  if (typeof s !== 'number' || !Number.isFinite(s) || s === 1 || (meta.read_expr ?? '').trim() !== '') return v;
  const scaled = v * s;
  const rounded = Math.round(scaled);
  return Math.abs(scaled - rounded) < 1e-9 ? rounded : Math.round(scaled * 10) / 10;
}

function numberOrUndefined(v: unknown): number | undefined {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return Number(v);
  return undefined;
}

/** The tag lists merged with the cache values (cache wins), as the poll worker answers them. */
export function mergeCacheIntoTags(tags: TagMap, cache: Record<string, unknown> | null): TagMap {
  if (!cache) return tags;
  const out: TagMap = {};
  for (const [type, group] of Object.entries(tags)) {
    if (!group || typeof group !== 'object') continue;
    const g: TagMap[string] = {};
    for (const [id, rec] of Object.entries(group)) g[id] = id in cache ? { ...rec, value: cache[id] } : rec;
    out[type] = g;
  }
  return out;
}

/** A cache or map value read at `at` gives way to a live value that arrived less than 2.5 s before it (or after it). */
function liveHolds(s: LiveState, id: string, at: number): boolean {
  const live = s.liveAt[id];
  return live !== undefined && at - live < LIVE_WINS_MS;
}

/**
 * Applies a tag map read at `at`: the map itself, metadata, qualities and
 * values. A map read before the one the state holds is dropped whole.
 * Returns the new state, or the same one when nothing changed.
 */
export function applyPolled(s: LiveState, tags: TagMap, at: number): LiveState {
  if (at < s.mapAt) return s;
  let changed = false;
  const values = { ...s.values };
  const qualities = { ...s.qualities };
  const meta = { ...s.meta };
  for (const [type, group] of Object.entries(tags)) {
    if (!group || typeof group !== 'object') continue;
    for (const [key, rec] of Object.entries(group)) {
      if (!rec || typeof rec !== 'object') continue;
      const id = String(rec.id ?? rec.key ?? key);
      const m: TagMeta = { type: String(rec.type ?? type) };
      const scale = numberOrUndefined(rec.scale);
      if (scale !== undefined) m.scale = scale;
      if (typeof rec.read_expr === 'string' && rec.read_expr.trim() !== '') m.read_expr = rec.read_expr;
      const old = meta[id];
      if (!old || old.type !== m.type || old.scale !== m.scale || old.read_expr !== m.read_expr) {
        meta[id] = m;
        changed = true;
      }
      if (rec.quality !== undefined && qualities[id] !== rec.quality) {
        qualities[id] = rec.quality;
        changed = true;
      }
      if (!('value' in rec) || liveHolds(s, id, at)) continue;
      const v = scaleValue(normalizePolled(rec.value, m), m);
      if (values[id] !== v) {
        values[id] = v;
        changed = true;
      }
    }
  }
  if (tags !== s.tagMap) changed = true;
  return changed ? { ...s, values, qualities, meta, tagMap: tags, mapAt: at } : s;
}

/** Applies cached values read at `at`; a tag with a live value in the 2.5 s before keeps it. */
export function applyCache(s: LiveState, cache: Record<string, unknown>, at: number): LiveState {
  let values: Record<string, TagValue> | null = null;
  for (const [id, raw] of Object.entries(cache)) {
    if (liveHolds(s, id, at)) continue;
    const m = s.meta[id];
    // The cache holds numbers only: a text tag keeps the text the poll gave it.
    if (isTextTag(m) && typeof raw === 'number') continue;
    const v = scaleValue(normalizeLive(raw, m), m);
    if ((values ?? s.values)[id] !== v) {
      values ??= { ...s.values };
      values[id] = v;
    }
  }
  return values ? { ...s, values } : s;
}

export interface LiveUpdate {
  key: string;
  type?: string;
  value: unknown;
}

/** Applies live values ("tag-updates"), remembering when they arrived. */
export function applyLive(s: LiveState, updates: readonly LiveUpdate[], now: number): LiveState {
  if (updates.length === 0) return s;
  const values = { ...s.values };
  const liveAt = { ...s.liveAt };
  for (const u of updates) {
    if (!u || typeof u.key !== 'string') continue;
    const m = s.meta[u.key] ?? (u.type ? { type: u.type } : undefined);
    values[u.key] = scaleValue(normalizeLive(u.value, m), m);
    liveAt[u.key] = now;
  }
  return { ...s, values, liveAt };
}

export type SignalState = 'fault' | 'good' | 'idle';

/** Signal state from the qualities and values. */
export function signalState(s: Pick<LiveState, 'qualities' | 'values'>): SignalState {
  const bad = ['bad', 'error', 'disconnected', 'timeout'];
  for (const q of Object.values(s.qualities)) if (typeof q === 'string' && bad.includes(q.toLowerCase())) return 'fault';
  return Object.keys(s.qualities).length > 0 || Object.keys(s.values).length > 0 ? 'good' : 'idle';
}

/** The slowest the poll worker may read. */
export const MIN_POLL_MS = 2000;

const LINK_LISTS: Record<string, string> = { tcp: 'tcpConfig', rtu: 'rtuConfig', restapi: 'restapiConfig', lonworks: 'lonworksConfig' };

export function enabledTypes(commType: unknown): string[] {
  if (Array.isArray(commType)) return commType.map(String);
  if (typeof commType !== 'string') return [];
  const t = commType.trim();
  if (t.startsWith('[')) {
    try {
      return enabledTypes(JSON.parse(t));
    } catch {
      return [];
    }
  }
  return t.split(',').map((x) => x.trim()).filter(Boolean);
}

/**
 * The poll worker's interval: the smallest poll interval of at least 2 s
 * among the enabled links of the enabled communication types, never below
 * 2 s (a faster link does not make the whole tag list worth reading faster).
 */
export function pollIntervalMs(configs: Record<string, unknown>): number {
  let best = Infinity;
  for (const type of enabledTypes(configs.commType)) {
    const list = configs[LINK_LISTS[type] ?? ''];
    if (!Array.isArray(list)) continue;
    for (const link of list) {
      if (!link || typeof link !== 'object' || (link as { disabled?: unknown }).disabled === true) continue;
      const ms = Number((link as { interval?: unknown }).interval);
      if (Number.isFinite(ms) && ms >= MIN_POLL_MS && ms < best) best = ms;
    }
  }
  return Number.isFinite(best) ? best : MIN_POLL_MS;
}
