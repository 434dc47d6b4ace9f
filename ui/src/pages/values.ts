// What a bound tag reads on a page: the value look-up order, staleness, the
// disable/hide rule, a component's on state and the value box's text.
import type { TagMap, TagRecord } from '../api/tags';
import { boundTag, num, styleOf, type PageComponent } from './model';

export interface ValueSources {
  live: Record<string, unknown>;
  qualities: Record<string, unknown>;
  /** Virtual-tag values of the logic designer. */
  virtual?: Record<string, unknown>;
  tagMap: TagMap;
  /** All tags by id, key and name (see indexTags). */
  index?: Map<string, TagRecord>;
}

export function indexTags(tagMap: TagMap): Map<string, TagRecord> {
  const idx = new Map<string, TagRecord>();
  for (const group of Object.values(tagMap ?? {})) {
    if (!group || typeof group !== 'object') continue;
    for (const [key, rec] of Object.entries(group)) {
      if (!rec || typeof rec !== 'object') continue;
      for (const k of [rec.id, rec.key, key, rec.name]) if (typeof k === 'string' && k !== '' && !idx.has(k)) idx.set(k, rec);
    }
  }
  return idx;
}

/** The tag's record and the type group it is listed under. */
export function findTag(id: string, src: Pick<ValueSources, 'tagMap' | 'index'>): { group: string | null; record: TagRecord | null } {
  for (const [group, list] of Object.entries(src.tagMap ?? {})) {
    const rec = list?.[id];
    if (rec && typeof rec === 'object') return { group, record: rec };
  }
  const rec = src.index?.get(id) ?? null;
  return { group: rec && typeof rec.type === 'string' ? rec.type.toUpperCase() : null, record: rec };
}

/** Live store, then logic virtual tags, then the tag lists by id, then the index; else 0. */
export function lookupValue(id: string, src: ValueSources): unknown {
  if (id in src.live) return src.live[id];
  if (src.virtual && id in src.virtual) return src.virtual[id];
  for (const list of Object.values(src.tagMap ?? {})) {
    const rec = list?.[id];
    if (rec && typeof rec === 'object' && 'value' in rec) return rec.value;
  }
  const rec = src.index?.get(id);
  if (rec && 'value' in rec) return rec.value;
  return 0;
}

const STALE = new Set(['timeout', 'bad', 'disconnected']);

export function isStale(id: string, src: ValueSources): boolean {
  const { record } = findTag(id, src);
  if (record && typeof record.address === 'string' && record.address.includes('virtual')) return false;
  const q = src.qualities[id];
  if (typeof q === 'string' && STALE.has(q.toLowerCase())) return true;
  const rq = record?.quality;
  return typeof rq === 'string' && STALE.has(rq.toLowerCase());
}

/** Reads a role of a component after prefix substitution. */
export type RoleReader = (role: string) => unknown;

/** Condition test: "==" text or number equality, "!=" both differ, ">" and "<" numbers only. */
export function conditionHolds(op: string, value: unknown, condValue: string): boolean {
  const text = value === null || value === undefined ? '' : String(value);
  const a = num(value);
  const b = num(condValue);
  const numEq = a !== null && b !== null && a === b;
  switch (op) {
    case '!=':
      return text !== condValue && !numEq;
    case '>':
      return a !== null && b !== null && a > b;
    case '<':
      return a !== null && b !== null && a < b;
    default:
      return text === condValue || numEq;
  }
}

/** The disable/hide rule of a component in monitoring mode; `exempt` types (images and equipment, as their descriptors say) never take it. */
export function conditionEffect(c: PageComponent, read: RoleReader, exempt = false): 'none' | 'disable' | 'hide' {
  if (exempt) return 'none';
  const s = styleOf(c);
  const kind = s.conditionType;
  if (kind !== 'disable' && kind !== 'hide') return 'none';
  if (!boundTag(c, 'disableCondition')) return 'none';
  const op = typeof s.conditionOperator === 'string' ? s.conditionOperator : '==';
  const cv = s.conditionValue === undefined || s.conditionValue === null ? '1' : String(s.conditionValue);
  return conditionHolds(op, read('disableCondition'), cv) ? kind : 'none';
}

const LEVEL_TANKS = new Set(['WaterTank3D', 'WaterTank', 'FireTank3D', 'SepticTank3D', 'FireWaterTankLP', 'SepticTankLP']);
const IDLE_IN_EDITOR = /Fan|Blower/;

/** The state value: tanks `lvl` else `val`; others `sts`, `action`, `val`; unbound: the stored `val`. */
export function stateValue(c: PageComponent, read: RoleReader, monitoring: boolean, optimistic?: unknown): unknown {
  if (!monitoring) return IDLE_IN_EDITOR.test(c.type) ? 0 : (c.val ?? 0);
  if (optimistic !== undefined) return optimistic;
  const roles = LEVEL_TANKS.has(c.type) ? ['lvl', 'val'] : c.type === 'HeatExchangerLP' ? ['sts', 'action'] : ['sts', 'action', 'val'];
  const role = roles.find((r) => boundTag(c, r));
  if (!role) return c.val ?? 0;
  return read(role);
}

export function isOnValue(v: unknown): boolean {
  if (v === true || v === 'true') return true;
  const n = num(v);
  return n !== null && n > 0;
}

/** On state, with `invertAction` swapping 1 and 0. */
export function isOn(c: PageComponent, read: RoleReader, monitoring: boolean, optimistic?: unknown): boolean {
  let v = stateValue(c, read, monitoring, optimistic);
  if (c.invertAction === true) {
    const n = num(v);
    if (n === 1) v = 0;
    else if (n === 0) v = 1;
  }
  return isOnValue(v);
}

export interface ValueText {
  text: string;
  error: boolean;
}

/** The value box: `val2` when bound, else the state value; decimals default 1; "---" without a value; "ERR" when stale. */
export function valueBoxText(c: PageComponent, read: RoleReader, stale: boolean, tagUnit: string | undefined): ValueText {
  if (stale) return { text: 'ERR', error: true };
  const s = styleOf(c);
  const v = boundTag(c, 'val2') ? read('val2') : stateValue(c, read, true);
  if (v === null || v === undefined || v === '') return { text: '---', error: false };
  const unitRaw = s.unit ?? c.unit ?? tagUnit ?? '';
  const unit = typeof unitRaw === 'string' ? unitRaw : '';
  const n = num(v);
  let body: string;
  if (n === null) body = String(v);
  else {
    const d = s.decimals === undefined || s.decimals === null || s.decimals === '' ? 1 : Math.max(0, Math.min(3, Number(s.decimals) || 0));
    body = n.toFixed(d);
  }
  return { text: unit ? `${body} ${unit}` : body, error: false };
}
