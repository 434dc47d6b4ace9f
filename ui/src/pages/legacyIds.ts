// Moving bindings off legacy tag ids ("tag_<digits>") onto the tags of the
// communication ports ("tag_COM<n>_…") that carry the same names. Each page
// is rewritten only when every legacy reference in it resolves; otherwise it
// stays as it was and the migration names what it could not resolve.
import type { Page } from './model';

export interface LegacyTag {
  id: string;
  name?: string;
  type?: string;
  address?: string;
  alias?: string;
  mobileExpose?: boolean;
}

const LEGACY = /^tag_\d+$/;
const PORT = /^tag_COM\d+_/i;
const REF = /^(?:(.*):)?(tag_\d+)$/;

export const isLegacyId = (id: string) => LEGACY.test(id);
export const isPortId = (id: string) => PORT.test(id);

const cleanName = (s: unknown) => (typeof s === 'string' ? s.replace(/\s+/g, ' ').trim() : '');
const upper = (s: unknown) => (typeof s === 'string' ? s.toUpperCase() : '');
const trailing = (id: string) => /(\d+)$/.exec(id)?.[1] ?? null;

/** Legacy id -> port tag id, for each legacy tag whose name matches port tags. */
export function legacyMap(tags: readonly LegacyTag[]): Record<string, string> {
  const ports = tags.filter((t) => isPortId(t.id));
  const map: Record<string, string> = {};
  for (const t of tags) {
    if (!isLegacyId(t.id)) continue;
    const name = cleanName(t.name);
    if (name === '') continue;
    const same = ports.filter((p) => cleanName(p.name) === name);
    if (same.length === 0) continue;
    let pick = same.length === 1 ? same[0] : undefined;
    pick ??= same.find((p) => upper(p.type) !== '' && upper(p.type) === upper(t.type));
    pick ??= same.find((p) => trailing(p.id) !== null && trailing(p.id) === trailing(t.id));
    if (pick) map[t.id] = pick.id;
  }
  return map;
}

/** Every legacy id a value refers to: strings equal to an id or "<prefix>:<id>". */
export function legacyRefs(value: unknown, out = new Set<string>()): Set<string> {
  if (typeof value === 'string') {
    const m = REF.exec(value);
    if (m) out.add(m[2]);
  } else if (Array.isArray(value)) value.forEach((v) => legacyRefs(v, out));
  else if (value && typeof value === 'object') Object.values(value).forEach((v) => legacyRefs(v, out));
  return out;
}

/** The value with mapped references replaced; unchanged parts keep their identity. */
export function rewriteLegacy<T>(value: T, map: Record<string, string>): { value: T; count: number } {
  let count = 0;
  const walk = (v: unknown): unknown => {
    if (typeof v === 'string') {
      const m = REF.exec(v);
      const to = m ? map[m[2]] : undefined;
      if (!m || to === undefined) return v;
      count++;
      return m[1] !== undefined ? `${m[1]}:${to}` : to;
    }
    if (Array.isArray(v)) {
      const out = v.map(walk);
      return out.some((x, i) => x !== v[i]) ? out : v;
    }
    if (v && typeof v === 'object') {
      let changed = false;
      const out: Record<string, unknown> = {};
      for (const [k, x] of Object.entries(v as Record<string, unknown>)) {
        out[k] = walk(x);
        if (out[k] !== x) changed = true;
      }
      return changed ? out : v;
    }
    return v;
  };
  const out = walk(value) as T;
  return { value: out, count };
}

export interface MigrationInput {
  tags: readonly LegacyTag[];
  pages: Page[];
  rules: unknown[];
  wiresheet: unknown;
  historyModels: unknown[];
  reportModels: unknown[];
}

export interface MigrationPlan {
  map: Record<string, string>;
  pages: Page[];
  rules: unknown[];
  wiresheet: unknown;
  historyModels: unknown[];
  reportModels: unknown[];
  /** Bindings rewritten, everywhere. */
  count: number;
  /** Pages left unchanged: a legacy reference in them names no tag. */
  unresolved: Array<{ page: string; ids: string[] }>;
  /** Aliases to move: PUT the new tag with these fields. */
  aliasMoves: Array<{ id: string; name: string; type: string; alias: string; mobileExpose: true }>;
  /** Legacy tags no binding uses any more. */
  deletes: string[];
  /** Whether the alarm rules changed (they are written back). */
  rulesChanged: boolean;
}

export function planLegacyMigration(inp: MigrationInput): MigrationPlan {
  const map = legacyMap(inp.tags);
  const known = new Set(inp.tags.map((t) => t.id));
  // A rewrite is only made towards a tag that exists.
  for (const [from, to] of Object.entries(map)) if (!known.has(to)) delete map[from];
  let count = 0;
  const unresolved: MigrationPlan['unresolved'] = [];
  const pages = inp.pages.map((p) => {
    const refs = legacyRefs(p.components);
    const missing = [...refs].filter((id) => map[id] === undefined && !known.has(id));
    if (missing.length > 0) {
      unresolved.push({ page: p.name, ids: missing.sort() });
      return p;
    }
    const r = rewriteLegacy(p, map);
    count += r.count;
    return r.value;
  });
  const area = <T,>(v: T) => {
    const r = rewriteLegacy(v, map);
    count += r.count;
    return r.value;
  };
  const rules = area(inp.rules);
  const wiresheet = area(inp.wiresheet);
  const historyModels = area(inp.historyModels);
  const reportModels = area(inp.reportModels);

  const byId = new Map(inp.tags.map((t) => [t.id, t]));
  const aliasMoves: MigrationPlan['aliasMoves'] = [];
  const aliasTaken = new Set<string>();
  for (const t of inp.tags) {
    if (!isLegacyId(t.id) || !t.alias) continue;
    let target = map[t.id] ? byId.get(map[t.id]) : undefined;
    if (!target) {
      const free = inp.tags.filter((p) => isPortId(p.id) && cleanName(p.name) === cleanName(t.name) && !p.alias);
      target = free.length === 1 ? free[0] : undefined;
    }
    if (!target || target.alias || aliasTaken.has(target.id)) continue;
    aliasTaken.add(target.id);
    aliasMoves.push({ id: target.id, name: target.name ?? t.name ?? '', type: target.type ?? t.type ?? '', alias: t.alias, mobileExpose: true });
  }

  const used = new Set<string>();
  for (const v of [pages, rules, wiresheet, historyModels, reportModels]) legacyRefs(v, used);
  const deletes = inp.tags
    .filter((t) => isLegacyId(t.id) && !used.has(t.id))
    .filter((t) => {
      if (map[t.id] || !t.address) return true;
      return inp.tags.some((p) => isPortId(p.id) && cleanName(p.name) === cleanName(t.name) && (!p.type || !t.type || upper(p.type) === upper(t.type)));
    })
    .map((t) => t.id);
  return { map, pages, rules, wiresheet, historyModels, reportModels, count, unresolved, aliasMoves, deletes, rulesChanged: rules !== inp.rules };
}
