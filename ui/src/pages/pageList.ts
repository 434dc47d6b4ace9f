// Operations on the page list: create, duplicate, delete with descendants,
// move up and down among siblings, and drop onto another page's place.
import { t } from '../messages';
import { componentsOf, type IdSource, type Page } from './model';

export interface PageListState {
  pages: Page[];
  activePageId: string | null;
  startupPageId: string | null;
}

export function createPage(
  s: PageListState,
  d: { name: string; icon?: string; parentId?: string | null; category?: string; components?: unknown[]; basePrefix?: string; prefixOptions?: string },
  ids: IdSource,
): PageListState | { error: string } {
  const name = d.name.trim();
  if (name === '') return { error: t('pages.name.prompt') };
  if (s.pages.some((p) => p.name === name)) return { error: t('pages.name.taken') };
  const page: Page = {
    id: `page_${ids.now()}`,
    name,
    icon: d.icon ?? 'LayoutTemplate',
    parentId: d.parentId ?? null,
    components: structuredClone(d.components ?? []) as Page['components'],
    canvasSettings: { basePrefix: (d.basePrefix ?? '').trim(), prefixOptions: d.prefixOptions ?? '', fixedPrefix: '' },
  };
  if (d.category) page.category = d.category;
  const wasEmpty = s.pages.filter((p) => !p.isFolder).length === 0;
  return { pages: [...s.pages, page], activePageId: page.id, startupPageId: wasEmpty ? page.id : s.startupPageId };
}

export function createFolder(s: PageListState, name: string, parentId: string | null, ids: IdSource): PageListState | { error: string } {
  const n = name.trim();
  if (n === '') return { error: t('pages.folder.nameMissing') };
  const folder: Page = { id: `page_${ids.now()}`, name: n, icon: 'Folder', isFolder: true, parentId, components: [] };
  return { ...s, pages: [...s.pages, folder] };
}

/** A copy after the original with new ids, named "<name> (복사본)", made active. */
export function duplicatePage(s: PageListState, id: string, ids: IdSource): { state: PageListState; toast: string } | null {
  const i = s.pages.findIndex((p) => p.id === id);
  if (i < 0) return null;
  const src = s.pages[i];
  const copy: Page = structuredClone(src);
  copy.id = `page_${ids.now()}_${ids.random36(9)}`;
  copy.name = `${src.name} (복사본)`; // stored in the page document: not translated
  copy.components = componentsOf(src).map((c) => ({ ...structuredClone(c), id: `comp_${ids.now()}_${ids.random36(9)}` }));
  const pages = [...s.pages.slice(0, i + 1), copy, ...s.pages.slice(i + 1)];
  return { state: { ...s, pages, activePageId: copy.id }, toast: t('pages.duplicated', src.name) };
}

export function descendants(pages: readonly Page[], id: string): Set<string> {
  const out = new Set<string>();
  let frontier = [id];
  while (frontier.length > 0) {
    const next: string[] = [];
    for (const p of pages) if (typeof p.parentId === 'string' && frontier.includes(p.parentId) && !out.has(p.id)) {
      out.add(p.id);
      next.push(p.id);
    }
    frontier = next;
  }
  return out;
}

export function deleteQuestion(pages: readonly Page[], id: string): string {
  const p = pages.find((x) => x.id === id);
  const n = descendants(pages, id).size;
  const q = t('pages.delete.ask', p?.name ?? '');
  return n > 0 ? `${q}\n${t('pages.delete.descendants', n)}` : q;
}

/** Removes the page and its descendants; a removed active or startup page gives way to the first remaining page. */
export function deletePage(s: PageListState, id: string): PageListState {
  const gone = descendants(s.pages, id);
  gone.add(id);
  const pages = s.pages.filter((p) => !gone.has(p.id));
  const first = pages.find((p) => !p.isFolder)?.id ?? pages[0]?.id ?? null;
  return {
    pages,
    activePageId: s.activePageId && !gone.has(s.activePageId) ? s.activePageId : first,
    startupPageId: s.startupPageId && !gone.has(s.startupPageId) ? s.startupPageId : first,
  };
}

/** Swaps a page with its neighbour among pages of the same parent; top-level moves carry folders' children along. */
export function movePage(pages: readonly Page[], id: string, dir: -1 | 1): Page[] {
  const me = pages.find((p) => p.id === id);
  if (!me) return [...pages];
  const parent = me.parentId ?? null;
  const siblings = pages.filter((p) => (p.parentId ?? null) === parent);
  const si = siblings.findIndex((p) => p.id === id);
  const other = siblings[si + dir];
  if (!other) return [...pages];
  if (parent !== null) {
    const out = [...pages];
    const a = out.findIndex((p) => p.id === id);
    const b = out.findIndex((p) => p.id === other.id);
    [out[a], out[b]] = [out[b], out[a]];
    return out;
  }
  // Top level: blocks of each top-level page followed by its descendants.
  const blockOf = (top: Page) => {
    const d = descendants(pages, top.id);
    return [top, ...pages.filter((p) => d.has(p.id))];
  };
  const tops = pages.filter((p) => (p.parentId ?? null) === null || !pages.some((q) => q.id === p.parentId));
  const ti = tops.findIndex((p) => p.id === id);
  const order = [...tops];
  [order[ti], order[ti + dir]] = [order[ti + dir], order[ti]];
  const placed = new Set<string>();
  const out: Page[] = [];
  for (const t of order) for (const p of blockOf(t)) if (!placed.has(p.id)) {
    placed.add(p.id);
    out.push(p);
  }
  for (const p of pages) if (!placed.has(p.id)) out.push(p);
  return out;
}

/** Drag and drop in the page list: the dragged page takes the target's place. */
export function dropPage(pages: readonly Page[], dragId: string, targetId: string): Page[] {
  if (dragId === targetId) return [...pages];
  const from = pages.findIndex((p) => p.id === dragId);
  const to = pages.findIndex((p) => p.id === targetId);
  if (from < 0 || to < 0) return [...pages];
  const out = [...pages];
  const [moved] = out.splice(from, 1);
  out.splice(to, 0, moved);
  return out;
}
