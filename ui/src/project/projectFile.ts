// Pure rules of the project folder files: the project file text, reading
// the companion files, format migration, which page shows first, and the
// recent-project list.
import { t } from '../messages';

export interface Page {
  id: string;
  name: string;
  components?: Array<Record<string, unknown>>;
  isFolder?: boolean;
  type?: string;
  category?: string;
  [k: string]: unknown;
}

export const SCHEMA_VERSION = 2;
// The name is written into the project file, so not translated.
export const DEFAULT_PAGE: Page = { id: 'main', name: '새 화면', components: [] };

export interface ProjectFileInput {
  name: string;
  pages: Page[];
  activePageId: string | null;
  startupPageId: string | null;
  now: Date;
}

/** The "<name>.proj" text, two-space indented. */
export function projectFileText(p: ProjectFileInput, withSchema = true): string {
  const o: Record<string, unknown> = { name: p.name || 'Untitled' };
  if (withSchema) o.schemaVersion = SCHEMA_VERSION;
  o.pages = p.pages;
  o.activePageId = p.activePageId;
  o.startupPageId = p.startupPageId;
  o.exportedAt = p.now.toISOString();
  return JSON.stringify(o, null, 2);
}

/** A file's JSON, or null when it is missing or not valid JSON. */
export function parseJsonFile(text: string | null | undefined): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export function pagesFrom(text: string): Page[] {
  const v = parseJsonFile(text);
  const pages = Array.isArray(v) ? v.filter((p): p is Page => !!p && typeof p === 'object' && typeof (p as Page).id === 'string') : [];
  // The first page of older projects kept its English name; it shows under its Korean one.
  const named = pages.map((p) => (p.id === 'main' && p.name === 'Main Overview' ? { ...p, name: '종합화면' } : p));
  return named.length > 0 ? named : [structuredClone(DEFAULT_PAGE)];
}

export function arrayFrom(text: string): unknown[] {
  const v = parseJsonFile(text);
  return Array.isArray(v) ? v : [];
}

export function objectFrom(text: string): Record<string, unknown> {
  const v = parseJsonFile(text);
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

/** Version 1 -> 2: every component gets `tags` {} and `style.enableZoomOnClick` false unless set. */
export function migratePages(pages: Page[], fromVersion: number): Page[] {
  if (fromVersion >= 2) return pages;
  return pages.map((p) => ({
    ...p,
    components: (p.components ?? []).map((c) => {
      const style = c.style && typeof c.style === 'object' ? (c.style as Record<string, unknown>) : {};
      return {
        ...c,
        tags: c.tags && typeof c.tags === 'object' ? c.tags : {},
        style: { ...style, enableZoomOnClick: style.enableZoomOnClick === true },
      };
    }),
  }));
}

export type OpenedProjectFile =
  | { ok: true; pages: Page[]; activePageId?: string; startupPageId?: string; notice: string | null; warning: string | null }
  | { ok: false; error: string };

/** Checks and migrates a project file chosen in the editor. */
export function openProjectFile(text: string): OpenedProjectFile {
  const v = parseJsonFile(text);
  if (!v || typeof v !== 'object' || Array.isArray(v)) return { ok: false, error: t('project.file.invalid') };
  const o = v as Record<string, unknown>;
  if (!Array.isArray(o.pages)) return { ok: false, error: t('project.file.noPages') };
  const version = typeof o.schemaVersion === 'number' ? o.schemaVersion : 1;
  let pages = o.pages as Page[];
  let notice: string | null = null;
  let warning: string | null = null;
  if (version > SCHEMA_VERSION)
    warning = t('project.file.newer', version);
  else if (version < SCHEMA_VERSION) {
    pages = migratePages(pages, version);
    notice = t('project.file.upgraded', version);
  }
  return {
    ok: true,
    pages,
    activePageId: typeof o.activePageId === 'string' ? o.activePageId : undefined,
    startupPageId: typeof o.startupPageId === 'string' ? o.startupPageId : undefined,
    notice,
    warning,
  };
}

// Matched against stored page categories and names, so not translated.
const POWER_CATEGORIES = ['전력제어', '전력설비', '조명제어', '전력감시'];
const POWER_WORDS = ['전력', '조명', '수배전반', '배전반', '단선도', '단선', 'power', 'lighting'];
const MECH_WORDS = ['기계', '설비', 'mech', '냉동기', '보일러', '공조'];

export interface FirstPageInput {
  pages: Page[];
  popoutOrViewer: boolean;
  pageIdParam: string | null;
  mode: string | null; // "power" | "mech" | other
  overrideActivePageId?: string;
  startupPageId?: string | null;
  activePageId?: string | null;
}

/** The page shown first after loading. */
export function firstPage(i: FirstPageInput): string | null {
  const exists = (id: string | null | undefined) => !!id && i.pages.some((p) => p.id === id);
  const usable = (id: string | null | undefined) => !!id && i.pages.some((p) => p.id === id && !p.isFolder && p.type !== 'folder');
  const real = i.pages.filter((p) => !p.isFolder && p.type !== 'folder');
  if (i.popoutOrViewer && exists(i.pageIdParam)) return i.pageIdParam;
  if (i.mode === 'power' || i.mode === 'mech') {
    const words = i.mode === 'power' ? POWER_WORDS : MECH_WORDS;
    const hit = real.find(
      (p) =>
        (i.mode === 'power' && POWER_CATEGORIES.includes(p.category ?? '')) ||
        words.some((w) => (p.name ?? '').toLowerCase().includes(w.toLowerCase())),
    );
    return (hit ?? real[1] ?? real[0] ?? i.pages[0])?.id ?? null;
  }
  if (exists(i.overrideActivePageId)) return i.overrideActivePageId!;
  if (usable(i.startupPageId)) return i.startupPageId!;
  if (usable(i.activePageId)) return i.activePageId!;
  return (real[0] ?? i.pages[0])?.id ?? null;
}

export interface RecentProject {
  name: string;
  nameKey?: string;
  path?: string;
  id: string;
  openedAt: number;
}

/** The current project first; others with the same path or id dropped; 9 kept. */
export function addRecent(list: unknown, p: Omit<RecentProject, 'openedAt'>, now: number): RecentProject[] {
  const prev = Array.isArray(list) ? (list as RecentProject[]).filter((x) => x && typeof x === 'object') : [];
  const rest = prev.filter((x) => x.id !== p.id && !(p.path && x.path === p.path));
  return [{ ...p, openedAt: now }, ...rest].slice(0, 9);
}
