// The palette's arrangement and its favourites: which groups each sub-tab
// of the system types holds, the last items placed and the most placed,
// counted in local storage.
import type { GroupId } from '../../components/descriptor';
import type { PaletteItem } from '../../components/catalog';
import { t as tr, type MessageKey } from '../../messages';

export const RECENT_KEY = 'scada_component_recent';
export const USAGE_KEY = 'scada_component_usage';
export const CUSTOM_KEY = 'scada_palette_custom';
export const RECENT_MAX = 10;
export const FREQUENT_MAX = 30;

export interface SubTab {
  id: 'common' | 'mechanical' | 'power' | 'lighting';
  caption: MessageKey;
  groups: readonly GroupId[];
}

/** The system types by sub-tab; the groups keep the palette's order within each. */
export const SUB_TABS: readonly SubTab[] = [
  { id: 'common', caption: 'components.eq5.palette.common', groups: ['basic', 'buttons', 'advanced', 'controllers', 'buildings', 'overview'] },
  {
    id: 'mechanical',
    caption: 'components.eq5.palette.mechanical',
    groups: ['heatSource', 'refrigeration', 'tanks', 'pumps', 'drainage', 'airConditioning', 'hvacGraphics', 'fans', 'flowMeters', 'motors', 'pipes'],
  },
  { id: 'power', caption: 'components.eq5.palette.power', groups: ['power'] },
  { id: 'lighting', caption: 'components.eq5.palette.lighting', groups: ['lamps'] },
];

export interface Usage {
  /** Types, the last placed first. */
  recent: string[];
  /** Placements per type. */
  counts: Record<string, number>;
}

/** The lists after one more placement of `type`. */
export function noteUse(u: Usage, type: string): Usage {
  return {
    recent: [type, ...u.recent.filter((x) => x !== type)].slice(0, RECENT_MAX),
    counts: { ...u.counts, [type]: (u.counts[type] ?? 0) + 1 },
  };
}

/** The most placed types, most first (ties by name), at most 30. */
export function frequent(counts: Readonly<Record<string, number>>): string[] {
  return Object.entries(counts)
    .filter(([, n]) => n > 0)
    .sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]))
    .slice(0, FREQUENT_MAX)
    .map(([t]) => t);
}

/** The stored lists; whatever is not shaped like them counts as empty. */
export function parseUsage(recent: string | null, counts: string | null): Usage {
  const read = (raw: string | null): unknown => {
    try {
      return raw ? JSON.parse(raw) : null;
    } catch {
      return null;
    }
  };
  const r = read(recent);
  const c = read(counts);
  return {
    recent: Array.isArray(r) ? r.filter((x): x is string => typeof x === 'string').slice(0, RECENT_MAX) : [],
    counts:
      c && typeof c === 'object' && !Array.isArray(c)
        ? Object.fromEntries(Object.entries(c as Record<string, unknown>).filter((e): e is [string, number] => typeof e[1] === 'number' && Number.isFinite(e[1]) && e[1] > 0))
        : {},
  };
}

export interface CustomSymbol {
  name: string;
  /** A data URL. */
  src: string;
  svg: boolean;
}

/** The name base of a placed symbol: its name stripped to letters, digits and underscores, else "CustomImage". */
export function symbolNameBase(name: string): string {
  const s = name.replace(/\.[a-z0-9]+$/i, '').replace(/[^\p{L}\p{N}_]/gu, '');
  return s || 'CustomImage';
}

/** A symbol file's text or data as an image source (SVG as URL-encoded text). */
export function symbolSource(svg: boolean, body: string): string {
  return svg ? `data:image/svg+xml;charset=utf-8,${encodeURIComponent(body)}` : body;
}

/** A user graphic placed as an image of 100 × 100. */
export function customItem(s: CustomSymbol): PaletteItem {
  return {
    type: 'Image',
    caption: s.name,
    width: 100,
    height: 100,
    fields: {
      src: s.src,
      isCustomSvg: s.svg,
      customSvgName: s.name,
      label: s.name || tr('components.eq5.palette.custom'),
      name: symbolNameBase(s.name),
      style: { enableZoomOnClick: false },
    },
  };
}
