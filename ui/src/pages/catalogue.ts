// The page-create dialog's catalogue: the built-in entries (empty page,
// full-page dashboard styles, web page plug-in) followed by the installed
// templates, grouped by category; and the pages made from a selection.
import { type IdSource, type Page, type PageComponent } from './model';
import { createPage, type PageListState } from './pageList';

export interface CatalogueEntry {
  id: string;
  label: string;
  category: string;
  group?: string;
  icon: string;
  components: PageComponent[];
}

/** One file of the desktop command's template list. */
export interface TemplateFile {
  filename?: unknown;
  folderCategory?: unknown;
  name?: unknown;
  components?: unknown;
  [k: string]: unknown;
}

export const PAGE_ICONS = ['LayoutTemplate', 'Layout', 'Activity', 'Thermometer', 'Droplets', 'Wind', 'Snowflake', 'Leaf', 'Zap', 'Cpu', 'Box'] as const;

const fullPage = (type: string): PageComponent[] => [{ id: `${type}_main`, type, x: 0, y: 0, width: 1920, height: 1080 }];

// Stored category and label texts of page documents: not translated.
const DASHBOARDS: Array<[string, string]> = [
  ['통합 관제', '_native_cyber'],
  ['상태 보드', '_native_matrix'],
  ['도시 현황', '_native_dystopia_city'],
  ['빌딩 허브', '_native_smart_building'],
  ['빌딩 감시', '_native_building_twin'],
  ['자료 보관', '_native_data_core'],
  ['세대 관제', '_native_apartment'],
  ['공장 현황', '_native_smart_factory'],
  ['설비 콘솔', '_native_tactical_console'],
];

export const PLUGIN_ID = 'plugin_iframe';

export const BUILT_IN: readonly CatalogueEntry[] = [
  { id: 'empty', label: '빈 페이지', category: '기본', icon: 'LayoutTemplate', components: [] },
  ...DASHBOARDS.map(([label, type]) => ({ id: type, label, category: '메인화면', group: '화면 스타일', icon: 'Layout', components: fullPage(type) })),
  { id: PLUGIN_ID, label: '외부 웹 URL 플러그인', category: '플러그인', icon: 'Box', components: [{ id: 'plugin_iframe_main', type: '_plugin_iframe', x: 0, y: 0, width: 1920, height: 1080, url: '' }] },
];

const FOLDER_CATEGORY: Record<string, string> = {
  'main-page': '메인화면',
  'mechanic-page': '기계설비',
  'electric-page': '전력제어',
  'energy-page': '에너지관리',
  'energe-page': '에너지관리',
  'lighting-page': '조명제어',
};

const KEYWORDS: Array<[string[], string]> = [
  [['종합', '메인', '관제', '대시보드'], '메인화면'],
  [['에너지', '절감', 'bems', '제로'], '에너지관리'],
  [['전력', '배전', '수배전', '단선'], '전력제어'],
  [['조명', '전등'], '조명제어'],
];

export const CATEGORY_ORDER = ['기본', '메인화면', '기계설비', '조명제어', '전력제어', '에너지관리', '플러그인'];

function categoryOf(folder: string | null, label: string): string {
  let c: string;
  if (folder) c = FOLDER_CATEGORY[folder] ?? folder;
  else {
    const l = label.toLowerCase();
    c = KEYWORDS.find(([words]) => words.some((w) => l.includes(w)))?.[1] ?? '기계설비';
  }
  return c === '전력감시' || c === '전력설비' ? '전력제어' : c;
}

const squash = (s: string) => s.replace(/[\s_]/g, '');

/** The template entries of the catalogue, deduplicated and sorted ("메인화면" first, then by label). */
export function templateEntries(files: readonly TemplateFile[]): CatalogueEntry[] {
  const builtIn = new Set(BUILT_IN.map((e) => squash(e.label)));
  const byKey = new Map<string, CatalogueEntry>();
  for (const f of files) {
    if (!f || typeof f !== 'object') continue;
    const filename = typeof f.filename === 'string' ? f.filename : '';
    const label = (typeof f.name === 'string' && f.name !== '' ? f.name : filename.replace(/\.sgx$/i, '')) || '템플릿';
    const folder = typeof f.folderCategory === 'string' && f.folderCategory !== '' ? f.folderCategory : null;
    const category = categoryOf(folder, label);
    if (category === 'touch-page' || category === '터치' || category.toLowerCase().includes('touch')) continue;
    if (builtIn.has(squash(label))) continue;
    const components = (Array.isArray(f.components) ? f.components : []).filter((c) => c && typeof c === 'object') as PageComponent[];
    const entry: CatalogueEntry = { id: `dyn_${filename}`, label, category, icon: 'LayoutTemplate', components };
    const key = `${category}\u0000${label.trim()}`;
    const had = byKey.get(key);
    if (!had || had.components.length < components.length) byKey.set(key, entry);
  }
  return [...byKey.values()].sort((a, b) => {
    const am = a.category === '메인화면' ? 0 : 1;
    const bm = b.category === '메인화면' ? 0 : 1;
    return am - bm || a.label.localeCompare(b.label, 'ko');
  });
}

export function catalogue(files: readonly TemplateFile[]): CatalogueEntry[] {
  return [...BUILT_IN, ...templateEntries(files)];
}

/** The categories present, in the dialog's order. */
export function categories(entries: readonly CatalogueEntry[]): string[] {
  const present = [...new Set(entries.map((e) => e.category))];
  const known = CATEGORY_ORDER.filter((c) => present.includes(c));
  const others = present.filter((c) => !CATEGORY_ORDER.includes(c)).sort();
  return [...known, ...others];
}

export interface CreateRequest {
  name: string;
  icon: string;
  parentId: string | null;
  basePrefix: string;
  prefixOptions: string;
  /** The web page of the plug-in entry. */
  url: string;
}

function componentsFor(e: CatalogueEntry, req: CreateRequest): PageComponent[] {
  return e.id === PLUGIN_ID ? e.components.map((c) => ({ ...c, url: req.url.trim() })) : e.components;
}

/**
 * The page list after creating pages from the selected entries. One entry:
 * the typed name (must be new); several: one page per entry named by its
 * label with " (n)" added while the name is taken. The last page is active.
 */
export function createFromCatalogue(
  s: PageListState,
  selected: readonly CatalogueEntry[],
  req: CreateRequest,
  ids: IdSource,
): PageListState | { error: string } {
  const common = { icon: req.icon, parentId: req.parentId, basePrefix: req.basePrefix, prefixOptions: req.prefixOptions };
  if (selected.length === 1) {
    const e = selected[0];
    return createPage(s, { ...common, name: req.name, category: e.category, components: componentsFor(e, req) }, ids);
  }
  let state = s;
  const ms = ids.now();
  selected.forEach((e, i) => {
    let name = e.label;
    for (let n = 1; state.pages.some((p) => p.name === name); n++) name = `${e.label} (${n})`;
    const r = createPage(state, { ...common, name, category: e.category, components: componentsFor(e, req) }, { now: () => ms, random36: ids.random36 });
    if ('error' in r) return;
    const pages = r.pages.slice();
    const made: Page = { ...pages[pages.length - 1], id: `page_${ms}_${i}` };
    pages[pages.length - 1] = made;
    state = { pages, activePageId: made.id, startupPageId: r.startupPageId === r.activePageId ? made.id : r.startupPageId };
  });
  return state;
}

/** Largest template file the dialog reads from a drop. */
export const MAX_DROP_BYTES = 8 * 1024 * 1024;

/** A dropped file is read only when it is a template file of reasonable size; its text is then parsed, never run. */
export function droppedFileProblem(f: { name: string; size: number }): 'type' | 'size' | null {
  if (!/\.sgx$/i.test(f.name)) return 'type';
  if (f.size > MAX_DROP_BYTES) return 'size';
  return null;
}
