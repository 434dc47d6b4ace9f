// The records of operator pages: a page, its components, its canvas
// settings, and the small readers every other page module shares.
import type { Page } from '../project/projectFile';

export type { Page };

export interface PageComponent {
  id: string;
  type: string;
  x: number;
  y: number;
  width?: number;
  height?: number;
  rotation?: number;
  label?: string;
  name?: string;
  text?: string;
  showLabel?: boolean;
  tags?: Record<string, unknown>;
  style?: Record<string, unknown>;
  locked?: boolean;
  groupId?: string;
  val?: number;
  [k: string]: unknown;
}

export interface CanvasSettings {
  basePrefix?: string;
  prefixOptions?: string;
  fixedPrefix?: string;
  sourcePageId?: string;
  width?: number;
  height?: number;
  bgColor?: string;
  showGrid?: boolean;
  gridColor?: string;
  [k: string]: unknown;
}

export const CANVAS_WIDTH = 1920;
export const CANVAS_HEIGHT = 1080;

/** Keys of `tags` that hold a button's value, not a tag id. */
export const NON_TAG_KEYS: ReadonlySet<string> = new Set(['actionValue', 'actionValueMode']);

export function componentsOf(page: Page | null | undefined): PageComponent[] {
  const list = page?.components;
  if (!Array.isArray(list)) return [];
  return list.filter((c): c is PageComponent => !!c && typeof c === 'object' && typeof c.id === 'string' && typeof c.type === 'string');
}

export function canvasSettingsOf(page: Page | null | undefined): CanvasSettings {
  const cs = page?.canvasSettings;
  return cs && typeof cs === 'object' && !Array.isArray(cs) ? (cs as CanvasSettings) : {};
}

export function canvasSize(cs: CanvasSettings): { width: number; height: number } {
  const w = typeof cs.width === 'number' && cs.width > 0 ? cs.width : CANVAS_WIDTH;
  const h = typeof cs.height === 'number' && cs.height > 0 ? cs.height : CANVAS_HEIGHT;
  return { width: w, height: h };
}

/** The bound tag id of a role, or null when unbound (empty text and null mean unbound). */
export function boundTag(c: PageComponent, role: string): string | null {
  if (NON_TAG_KEYS.has(role)) return null;
  const v = c.tags?.[role];
  return typeof v === 'string' && v !== '' ? v : null;
}

/** Every (role, tag id) binding of a component. */
export function bindings(c: PageComponent): Array<[string, string]> {
  const out: Array<[string, string]> = [];
  for (const [role, v] of Object.entries(c.tags ?? {})) if (!NON_TAG_KEYS.has(role) && typeof v === 'string' && v !== '') out.push([role, v]);
  return out;
}

export function styleOf(c: PageComponent): Record<string, unknown> {
  return c.style && typeof c.style === 'object' ? c.style : {};
}

export function num(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v === 'boolean') return v ? 1 : 0;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** Ids made by the editor: `<prefix>_<ms>_<n base-36 characters>`. */
export interface IdSource {
  now: () => number;
  random36: (n: number) => string;
}

export const systemIds: IdSource = {
  now: () => Date.now(),
  random36: (n) => {
    let s = '';
    while (s.length < n) s += Math.random().toString(36).slice(2);
    return s.slice(0, n);
  },
};
