// Rewriting tag bindings: ids moved to another communication port are
// replaced as whole tokens everywhere a project keeps them, and bindings of
// deleted tags are emptied.
import { t } from '../messages';
import { componentsOf, type Page } from './model';

function escapeRe(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** One pattern for all old ids, longer ids first, matching only whole tokens. */
function tokenPattern(map: Record<string, string>): RegExp | null {
  const ids = Object.keys(map).filter((k) => k !== '').sort((a, b) => b.length - a.length);
  if (ids.length === 0) return null;
  return new RegExp(`(?<![A-Za-z0-9_])(?:${ids.map(escapeRe).join('|')})(?![A-Za-z0-9_])`, 'g');
}

/**
 * Every string holding "tag_" (values and object keys) with the old ids
 * replaced by their new ids; returns the new value and the number of
 * replacements. Unchanged parts keep their identity.
 */
export function rewriteTagIds<T>(value: T, map: Record<string, string>): { value: T; count: number } {
  const re = tokenPattern(map);
  if (!re) return { value, count: 0 };
  let count = 0;
  const str = (s: string): string => {
    if (!s.includes('tag_')) return s;
    return s.replace(re, (m) => {
      count++;
      return map[m];
    });
  };
  const walk = (v: unknown): unknown => {
    if (typeof v === 'string') return str(v);
    if (Array.isArray(v)) {
      let changed = false;
      const out = v.map((x) => {
        const y = walk(x);
        if (y !== x) changed = true;
        return y;
      });
      return changed ? out : v;
    }
    if (v && typeof v === 'object') {
      let changed = false;
      const out: Record<string, unknown> = {};
      for (const [k, x] of Object.entries(v as Record<string, unknown>)) {
        const nk = str(k);
        const y = walk(x);
        if (nk !== k || y !== x) changed = true;
        out[nk] = y;
      }
      return changed ? out : v;
    }
    return v;
  };
  const out = walk(value) as T;
  return { value: out, count };
}

/** Bindings whose tag was deleted become empty. */
export function clearDeletedBindings(pages: readonly Page[], deleted: ReadonlySet<string>): { pages: Page[]; count: number } {
  let count = 0;
  const out = pages.map((p) => {
    if (!Array.isArray(p.components)) return p;
    let touched = false;
    const components = componentsOf(p).map((c) => {
      if (!c.tags) return c;
      let tags: Record<string, unknown> | null = null;
      for (const [role, v] of Object.entries(c.tags)) {
        if (typeof v === 'string' && deleted.has(v) && role !== 'actionValue' && role !== 'actionValueMode') {
          tags ??= { ...c.tags };
          tags[role] = '';
          count++;
        }
      }
      if (!tags) return c;
      touched = true;
      return { ...c, tags };
    });
    return touched ? { ...p, components } : p;
  });
  return { pages: out, count };
}

export function portMoveToast(count: number): string {
  return count > 0 ? t('pages.portMove.done', count) : t('pages.portMove.none');
}
