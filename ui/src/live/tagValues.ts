// Pure rules of the live tag store: how polled, cached and live values are
// normalised, scaled and merged, and which source wins.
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
}

/** A cached value is ignored for this long after a live value of the same tag. */
export const LIVE_WINS_MS = 2500;

export function emptyLiveState(): LiveState {
  return { values: {}, liveAt: {}, qualities: {}, meta: {} };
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

/** Applies a polled tag map: metadata, qualities and values. Returns the new state, or the same one when nothing changed. */
export function applyPolled(s: LiveState, tags: TagMap, now: number): LiveState {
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
      if (!('value' in rec)) continue;
      // A live value that just arrived is newer than what the poll read.
      if (s.liveAt[id] !== undefined && now - s.liveAt[id] < LIVE_WINS_MS) continue;
      const v = scaleValue(normalizePolled(rec.value, m), m);
      if (values[id] !== v) {
        values[id] = v;
        changed = true;
      }
    }
  }
  return changed ? { ...s, values, qualities, meta } : s;
}

/** Applies cached values; a tag with a live value in the last 2.5 s keeps it. */
export function applyCache(s: LiveState, cache: Record<string, unknown>, now: number): LiveState {
  let values: Record<string, TagValue> | null = null;
  for (const [id, raw] of Object.entries(cache)) {
    const at = s.liveAt[id];
    if (at !== undefined && now - at < LIVE_WINS_MS) continue;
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

/** Signal state from the qualities and values. */
export function signalState(s: LiveState): 'fault' | 'good' | 'idle' {
  const bad = ['bad', 'error', 'disconnected', 'timeout'];
  for (const q of Object.values(s.qualities)) if (typeof q === 'string' && bad.includes(q.toLowerCase())) return 'fault';
  return Object.keys(s.qualities).length > 0 || Object.keys(s.values).length > 0 ? 'good' : 'idle';
}
