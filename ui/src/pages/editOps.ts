// The editor's operations on a page's components, as pure functions of the
// component list and the selection.
import { copyLabelAndTags, labelBaseForType, nextLabel, placementName } from './labels';
import { type IdSource, type PageComponent } from './model';

export interface Clipboard {
  pageId: string;
  components: PageComponent[];
}

/** What placing a type needs: its size and fields (the palette's items carry them). */
export interface PlacementItem {
  type: string;
  /** A lamp shape places a "Lamp" with that shape. */
  lampShape?: string;
  width?: number;
  height?: number;
  fields?: Partial<PageComponent>;
}

/** A component of a palette item dropped at (x, y): centred there, kept within 1500 units of the visible area. */
export function placeComponent(
  item: PlacementItem,
  at: { x: number; y: number },
  existing: readonly PageComponent[],
  ids: IdSource,
  view?: { x: number; y: number; width: number; height: number },
): PageComponent {
  const lampShape = item.lampShape;
  const type = lampShape ? 'Lamp' : item.type;
  const width = item.width ?? 60;
  const height = item.height ?? 60;
  let x = at.x - width / 2;
  let y = at.y - height / 2;
  if (view) {
    x = Math.min(Math.max(x, view.x - 1500), view.x + view.width + 1500);
    y = Math.min(Math.max(y, view.y - 1500), view.y + view.height + 1500);
  }
  const fields = item.fields ?? {};
  const base = labelBaseForType(type);
  const labels = existing.map((c) => c.label ?? '').filter((l) => l !== '');
  const c: PageComponent = {
    id: `comp_${ids.now()}_${ids.random36(6)}`,
    type,
    x: Math.round(x * 10) / 10,
    y: Math.round(y * 10) / 10,
    width,
    height,
    label: nextLabel(base, labels),
    showLabel: false,
    name: placementName(type, existing.map((e) => e.name ?? '')),
    tags: {},
    alarms: {},
    ...fields,
  };
  if (lampShape) c.style = { ...(c.style ?? {}), lampShape };
  return c;
}

export function copySelection(pageId: string, comps: readonly PageComponent[], selected: ReadonlySet<string>): Clipboard {
  return { pageId, components: structuredClone(comps.filter((c) => selected.has(c.id))) };
}

function topLeft(list: readonly PageComponent[]): { x: number; y: number } {
  return { x: Math.min(...list.map((c) => c.x)), y: Math.min(...list.map((c) => c.y)) };
}

/**
 * Copies of `source` moved by (dx, dy) with new ids, next free labels and
 * bindings that follow the labels (unless kept).
 */
function makeCopies(
  source: readonly PageComponent[],
  existing: readonly PageComponent[],
  dx: number,
  dy: number,
  ids: IdSource,
  keepBindings: boolean,
): PageComponent[] {
  const labels = existing.map((c) => c.label ?? '').filter((l) => l !== '');
  const groups = new Map<string, string>();
  const out: PageComponent[] = [];
  for (const c of source) {
    const copy: PageComponent = structuredClone(c);
    copy.id = `comp_${ids.now()}_${ids.random36(9)}`;
    copy.x = c.x + dx;
    copy.y = c.y + dy;
    const { label, tags } = copyLabelAndTags(c, labels, keepBindings);
    copy.label = label;
    copy.tags = tags;
    if (label) labels.push(label);
    if (c.groupId) {
      if (!groups.has(c.groupId)) groups.set(c.groupId, `group_${ids.now()}_${groups.size}`);
      copy.groupId = groups.get(c.groupId);
    }
    delete copy.locked;
    out.push(copy);
  }
  return out;
}

/** Paste: the top-left-most point lands at the pointer (else 20 right and down); another page's copies keep their bindings. */
export function paste(
  clip: Clipboard,
  targetPageId: string,
  existing: readonly PageComponent[],
  pointer: { x: number; y: number } | null,
  ids: IdSource,
): PageComponent[] {
  if (clip.components.length === 0) return [];
  const tl = topLeft(clip.components);
  const dx = pointer ? pointer.x - tl.x : 20;
  const dy = pointer ? pointer.y - tl.y : 20;
  return makeCopies(clip.components, existing, dx, dy, ids, clip.pageId !== targetPageId);
}

export function duplicate(existing: readonly PageComponent[], selected: ReadonlySet<string>, ids: IdSource): PageComponent[] {
  return makeCopies(existing.filter((c) => selected.has(c.id)), existing, 20, 20, ids, false);
}

/** `count` copies of the selection side by side, `spacing` apart (width default 100, height 60). */
export function arrayCopy(
  existing: readonly PageComponent[],
  selected: ReadonlySet<string>,
  opts: { count?: number; spacing?: number; direction: 'horizontal' | 'vertical' },
  ids: IdSource,
): PageComponent[] {
  const sel = existing.filter((c) => selected.has(c.id));
  if (sel.length === 0) return [];
  const count = opts.count ?? 3;
  const spacing = opts.spacing ?? 30;
  const left = Math.min(...sel.map((c) => c.x));
  const top = Math.min(...sel.map((c) => c.y));
  const right = Math.max(...sel.map((c) => c.x + (c.width ?? 100)));
  const bottom = Math.max(...sel.map((c) => c.y + (c.height ?? 60)));
  const step = opts.direction === 'horizontal' ? right - left + spacing : bottom - top + spacing;
  const all: PageComponent[] = [...existing];
  const made: PageComponent[] = [];
  let prev = sel;
  for (let i = 1; i <= count; i++) {
    const copies = makeCopies(prev, all, opts.direction === 'horizontal' ? step : 0, opts.direction === 'vertical' ? step : 0, ids, false);
    all.push(...copies);
    made.push(...copies);
    prev = copies;
  }
  return made;
}

export function removeSelected(comps: readonly PageComponent[], selected: ReadonlySet<string>): PageComponent[] {
  return comps.filter((c) => !selected.has(c.id));
}

/** Arrow keys: 10 units, Alt 1, Shift 20. */
export function arrowStep(key: { alt: boolean; shift: boolean }): number {
  return key.alt ? 1 : key.shift ? 20 : 10;
}

export function moveSelected(comps: readonly PageComponent[], selected: ReadonlySet<string>, dx: number, dy: number): PageComponent[] {
  return comps.map((c) => (selected.has(c.id) && !c.locked ? { ...c, x: c.x + dx, y: c.y + dy } : c));
}

export function rotateSelected(comps: readonly PageComponent[], selected: ReadonlySet<string>): PageComponent[] {
  return comps.map((c) => (selected.has(c.id) ? { ...c, rotation: (((c.rotation ?? 0) + 90) % 360 + 360) % 360 } : c));
}

export function bringToFront(comps: readonly PageComponent[], selected: ReadonlySet<string>): PageComponent[] {
  return [...comps.filter((c) => !selected.has(c.id)), ...comps.filter((c) => selected.has(c.id))];
}

export function sendToBack(comps: readonly PageComponent[], selected: ReadonlySet<string>): PageComponent[] {
  return [...comps.filter((c) => selected.has(c.id)), ...comps.filter((c) => !selected.has(c.id))];
}

/** Lock toggle: a locked component leaves the selection. */
export function toggleLock(comps: readonly PageComponent[], selected: ReadonlySet<string>): { components: PageComponent[]; selected: Set<string> } {
  const components = comps.map((c) => (selected.has(c.id) ? { ...c, locked: !c.locked } : c));
  const still = new Set([...selected].filter((id) => !components.find((c) => c.id === id)?.locked));
  return { components, selected: still };
}

/** Two or more selected components become one group. */
export function group(comps: readonly PageComponent[], selected: ReadonlySet<string>, ids: IdSource): PageComponent[] {
  if (selected.size < 2) return [...comps];
  const gid = `group_${ids.now()}`;
  return comps.map((c) => (selected.has(c.id) ? { ...c, groupId: gid } : c));
}

export function ungroup(comps: readonly PageComponent[], selected: ReadonlySet<string>): PageComponent[] {
  return comps.map((c) => {
    if (!selected.has(c.id) || c.groupId === undefined) return c;
    const { groupId: _g, ...rest } = c;
    return rest as PageComponent;
  });
}

/** The selection widened to whole groups. */
export function withGroups(comps: readonly PageComponent[], ids: Iterable<string>): Set<string> {
  const out = new Set(ids);
  const gids = new Set(comps.filter((c) => out.has(c.id) && c.groupId).map((c) => c.groupId));
  for (const c of comps) if (c.groupId && gids.has(c.groupId)) out.add(c.id);
  return out;
}

export type Alignment = 'left' | 'hcenter' | 'right' | 'top' | 'vcenter' | 'bottom';

/** Aligns the selection to its own bounds (width and height default 60). */
export function align(comps: readonly PageComponent[], selected: ReadonlySet<string>, how: Alignment): PageComponent[] {
  const sel = comps.filter((c) => selected.has(c.id));
  if (sel.length < 2) return [...comps];
  const w = (c: PageComponent) => c.width ?? 60;
  const h = (c: PageComponent) => c.height ?? 60;
  const left = Math.min(...sel.map((c) => c.x));
  const right = Math.max(...sel.map((c) => c.x + w(c)));
  const top = Math.min(...sel.map((c) => c.y));
  const bottom = Math.max(...sel.map((c) => c.y + h(c)));
  return comps.map((c) => {
    if (!selected.has(c.id)) return c;
    switch (how) {
      case 'left':
        return { ...c, x: left };
      case 'right':
        return { ...c, x: right - w(c) };
      case 'hcenter':
        return { ...c, x: (left + right) / 2 - w(c) / 2 };
      case 'top':
        return { ...c, y: top };
      case 'bottom':
        return { ...c, y: bottom - h(c) };
      case 'vcenter':
        return { ...c, y: (top + bottom) / 2 - h(c) / 2 };
    }
  });
}

export function selectAll(comps: readonly PageComponent[]): Set<string> {
  return new Set(comps.filter((c) => !c.locked).map((c) => c.id));
}

