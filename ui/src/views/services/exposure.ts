// The mobile server's exposure table: one row per tag of the full tag list,
// which tags it sends and under which standard alias, the edits of the
// dialog, and what a save sends.
import type { TagMap, TagRecord } from '../../api/tags';

export interface ExposureRow {
  key: string;
  name: string;
  type: string;
  address: string;
  alias: string;
  mobileExpose: boolean;
  record: TagRecord;
}

const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** Whether a tag record is sent: the stored flag (true or 1), or the page's own (true or "true"). */
export function isExposed(r: TagRecord): boolean {
  const m = r.mobile_expose;
  const p = r.mobileExpose;
  return m === true || m === 1 || p === true || p === 'true';
}

export function rowsOf(tags: TagMap): ExposureRow[] {
  const out: ExposureRow[] = [];
  for (const [group, byKey] of Object.entries(tags ?? {})) {
    if (!byKey || typeof byKey !== 'object') continue;
    for (const [mapKey, r] of Object.entries(byKey)) {
      if (!r || typeof r !== 'object') continue;
      out.push({
        key: text(r.id) || text(r.key) || mapKey,
        name: text(r.name),
        type: text(r.type) || group,
        address: text(r.address),
        alias: text(r.alias),
        mobileExpose: isExposed(r),
        record: r,
      });
    }
  }
  return out;
}

/** The tags a start needs: an alias, and not switched off. */
export function startableCount(tags: TagMap): number {
  let n = 0;
  for (const byKey of Object.values(tags ?? {}))
    for (const r of Object.values(byKey ?? {})) if (r && text(r.alias).trim() !== '' && r.mobileExpose !== false) n++;
  return n;
}

export const GROUP_ORDER = ['BI', 'BO', 'AI', 'AO', 'DV', 'AV'] as const;

/** Groups in the chosen order of the known types, the others after them alphabetically. */
export function groupRows(rows: readonly ExposureRow[], order: readonly string[]): Array<{ type: string; rows: ExposureRow[] }> {
  const by = new Map<string, ExposureRow[]>();
  for (const r of rows) {
    const k = r.type.toUpperCase();
    if (!by.has(k)) by.set(k, []);
    by.get(k)!.push(r);
  }
  const known = order.filter((t) => by.has(t));
  const others = [...by.keys()].filter((t) => !order.includes(t)).sort();
  return [...known, ...others].map((type) => ({ type, rows: by.get(type)! }));
}

/** "▲"/"▼": swaps a known group with its neighbour in the order. */
export function moveGroup(order: readonly string[], type: string, delta: -1 | 1): string[] {
  const out = [...order];
  const i = out.indexOf(type);
  const j = i + delta;
  if (i < 0 || j < 0 || j >= out.length) return out;
  [out[i], out[j]] = [out[j], out[i]];
  return out;
}

export function matches(r: ExposureRow, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (q === '') return true;
  return [r.name, r.key, r.alias].some((s) => s.toLowerCase().includes(q));
}

/** The alias a tag gets when it is sent without one: its name (else key), blanks joined by "_". */
export function defaultAlias(r: Pick<ExposureRow, 'name' | 'key'>): string {
  return (r.name.trim() || r.key.trim()).replace(/\s+/g, '_');
}

export interface SaveRequest {
  key: string;
  body: TagRecord;
}

/**
 * What "변경사항 일괄 저장" sends: exposed rows without an alias get their
 * default alias first; rows equal to the loaded copy are left out.
 */
export function saveRequests(loaded: readonly ExposureRow[], edited: readonly ExposureRow[]): { rows: ExposureRow[]; requests: SaveRequest[] } {
  const before = new Map(loaded.map((r) => [r.key, r]));
  const rows = edited.map((r) => (r.mobileExpose && r.alias.trim() === '' ? { ...r, alias: defaultAlias(r) } : r));
  const requests: SaveRequest[] = [];
  for (const r of rows) {
    const b = before.get(r.key);
    if (b && b.alias === r.alias && b.mobileExpose === r.mobileExpose) continue;
    requests.push({
      key: r.key,
      body: { ...r.record, key: r.key, id: r.key, name: r.name, type: r.type, alias: r.alias, mobileExpose: r.mobileExpose },
    });
  }
  return { rows, requests };
}

export interface AliasEntry {
  tag_type: string;
  alias_key: string;
  description: string;
}

export const ALIAS_GROUPS = ['ANALOG', 'DIGITAL', 'CONTROL', 'OTHER'] as const;
export type AliasGroup = (typeof ALIAS_GROUPS)[number];

export function aliasGroupOf(e: AliasEntry): AliasGroup {
  const t = e.tag_type.toUpperCase();
  return t === 'ANALOG' || t === 'DIGITAL' || t === 'CONTROL' ? t : 'OTHER';
}

/** The alias catalogue's answer: a list or {results: list}; malformed entries are dropped. */
export function aliasCatalogue(body: unknown): AliasEntry[] {
  const list = Array.isArray(body) ? body : body && typeof body === 'object' && Array.isArray((body as { results?: unknown }).results) ? (body as { results: unknown[] }).results : [];
  return list.flatMap((e) => {
    if (!e || typeof e !== 'object') return [];
    const o = e as Record<string, unknown>;
    const key = text(o.alias_key);
    return key ? [{ tag_type: text(o.tag_type), alias_key: key, description: text(o.description) }] : [];
  });
}
