// Pure rules of the tag browser: kind captions and colours, the filters,
// search, finding the current tag, and virtual tag records.
import type { TagMap, TagRecord } from '../../api/tags';
import { t, type MessageKey } from '../../messages';
import '../../messages/tagManage';

export interface TagRow {
  id: string;
  name: string;
  kind: string;
  group: string;
  record: TagRecord;
}

// Kinds written in more than one way share one caption.
const CAPTION_KEYS: Record<string, MessageKey> = {
  AI: 'tags.kind.AI',
  AO: 'tags.kind.AO',
  BI: 'tags.kind.BI',
  BO: 'tags.kind.BO',
  AD: 'tags.kind.AD',
  BD: 'tags.kind.BD',
  VA: 'tags.kind.VA',
  AV: 'tags.kind.VA',
  VD: 'tags.kind.VD',
  BV: 'tags.kind.VD',
  DV: 'tags.kind.VD',
  SV: 'tags.kind.SV',
};
const COLOURS: Record<string, string> = {
  AI: '#10b981', AO: '#10b981', AV: '#10b981', VA: '#10b981',
  BI: '#3b82f6', BO: '#3b82f6', BV: '#3b82f6', VD: '#3b82f6',
  AD: '#ec4899', BD: '#f97316',
};

export const kindCaption = (k: string): string => (CAPTION_KEYS[k] ? t(CAPTION_KEYS[k]) : k);
export const kindColour = (k: string): string | undefined => COLOURS[k];

export const FILTERS: ReadonlyArray<{ id: string; label: MessageKey; kinds: readonly string[] | null }> = [
  { id: 'all', label: 'tags.filter.all', kinds: null },
  { id: 'input', label: 'tags.filter.input', kinds: ['AI', 'BI', 'AD', 'BD'] },
  { id: 'output', label: 'tags.filter.output', kinds: ['AO', 'BO'] },
  { id: 'analog', label: 'tags.filter.analog', kinds: ['AI', 'AO', 'VA', 'AD', 'AV'] },
  { id: 'digital', label: 'tags.filter.digital', kinds: ['BI', 'BO', 'VD', 'BD', 'BV', 'DV'] },
];

/** The rows of a tag map, in group then name order. */
export function tagRows(map: TagMap): TagRow[] {
  const rows: TagRow[] = [];
  for (const [group, tags] of Object.entries(map ?? {})) {
    if (!tags || typeof tags !== 'object') continue;
    for (const [key, rec] of Object.entries(tags)) {
      if (!rec || typeof rec !== 'object') continue;
      const id = String(rec.id ?? rec.key ?? key);
      const kind = String(rec.type ?? group).toUpperCase();
      rows.push({ id, name: String(rec.name ?? id), kind, group, record: rec });
    }
  }
  return rows;
}

/** Rows of a filter ("all", a fixed one, or "group:<type>") narrowed by the search. */
export function visibleRows(rows: readonly TagRow[], filter: string, search: string): TagRow[] {
  let out = rows as TagRow[];
  if (filter.startsWith('group:')) {
    const g = filter.slice(6);
    out = out.filter((r) => r.group === g);
  } else {
    const f = FILTERS.find((x) => x.id === filter);
    if (f?.kinds) out = out.filter((r) => f.kinds!.includes(r.kind));
  }
  const q = search.trim().toLowerCase();
  if (q) out = out.filter((r) => r.name.toLowerCase().includes(q) || r.id.toLowerCase().includes(q) || r.kind.toLowerCase().includes(q));
  return out;
}

export function filterCounts(rows: readonly TagRow[]): Record<string, number> {
  const c: Record<string, number> = {};
  for (const f of FILTERS) c[f.id] = visibleRows(rows, f.id, '').length;
  for (const r of rows) c[`group:${r.group}`] = (c[`group:${r.group}`] ?? 0) + 1;
  return c;
}

/** The current tag, given by id, key or name. */
export function findCurrent(rows: readonly TagRow[], current: string | null | undefined): TagRow | null {
  if (!current) return null;
  return rows.find((r) => r.id === current || r.record.key === current) ?? rows.find((r) => r.name === current) ?? null;
}

/** The group to open first: the current tag's, else the first default group naming one (any case). */
export function initialGroup(rows: readonly TagRow[], current: TagRow | null, defaults: readonly string[] | undefined): string | null {
  if (current) return current.group;
  const groups = [...new Set(rows.map((r) => r.group))];
  for (const d of defaults ?? []) {
    const g = groups.find((x) => x.toLowerCase() === d.toLowerCase());
    if (g) return g;
  }
  return null;
}

export const VIRTUAL_KINDS = [
  { kind: 'VA', prefix: 'v_ana_', label: 'tags.virtual.VA', initial: '0' },
  { kind: 'VD', prefix: 'v_dig_', label: 'tags.virtual.VD', initial: '0' },
  { kind: 'SV', prefix: 'v_str_', label: 'tags.virtual.SV', initial: '' },
] as const;

export function virtualKindsFor(filterTypes: readonly string[] | undefined) {
  return filterTypes && filterTypes.length > 0 ? VIRTUAL_KINDS.filter((k) => filterTypes.includes(k.kind)) : [...VIRTUAL_KINDS];
}

/** A new key with four random digits that no tag of the map has. */
export function newVirtualKey(prefix: string, taken: ReadonlySet<string>, random: () => number = Math.random): string {
  for (;;) {
    const key = prefix + String(Math.floor(random() * 10000)).padStart(4, '0');
    if (!taken.has(key)) return key;
  }
}

export function virtualTagRecord(key: string, name: string, kind: string, initial: string): TagRecord {
  return { key, name: name.trim(), type: kind, address: `${kind}:virtual`, value: initial !== '' ? initial : '0' };
}
