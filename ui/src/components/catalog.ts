// What the editor asks of the component types, read from their descriptors:
// the palette, placement, the tag roles of a component and the tag types a
// role accepts.
import { MESSAGES, t, type MessageKey } from '../messages';
import type { PageComponent } from '../pages/model';
import type { LampShape } from './looks';
import { GROUPS, type ComponentDescriptor, type GroupId } from './descriptor';
import { descriptorOf, paletteOf } from './registry';

export interface PaletteItem {
  type: string;
  /** In the current language. */
  readonly caption: string;
  /** The palette's lamp shapes place a "Lamp" with this shape. */
  lampShape?: LampShape;
  width: number;
  height: number;
  /** Fields set on placement (texts in the current language). */
  readonly fields: Partial<PageComponent>;
}

export interface PaletteGroup {
  id: GroupId;
  /** In the current language. */
  readonly name: string;
  items: PaletteItem[];
}

function item(d: ComponentDescriptor): PaletteItem {
  const [width, height] = d.size;
  const lampShape = d.palette?.lampShape;
  // A lamp shape places a plain lamp: its fields are the lamp's.
  const placed = lampShape ? descriptorOf('Lamp') : d;
  return {
    type: d.type,
    get caption() {
      return d.caption ? t(d.caption) : d.type;
    },
    ...(lampShape ? { lampShape } : {}),
    width,
    height,
    get fields() {
      return placed.place(width, height);
    },
  };
}

export const PALETTE: readonly PaletteGroup[] = GROUPS.map((id) => ({
  id,
  get name() {
    return t(`components.group.${id}` as MessageKey);
  },
  items: paletteOf(id).map(item),
})).filter((g) => g.items.length > 0);

/** Width and height a type is placed with. */
export function defaultSize(type: string): { width: number; height: number } {
  const [width, height] = descriptorOf(type).size;
  return { width, height };
}

/** Dragged as a line (snapped by its ends). */
export function isLineLike(type: string): boolean {
  return descriptorOf(type).lineLike;
}

/** The roles the settings dialog offers for a component, plus any role already bound. */
export function rolesFor(c: PageComponent): string[] {
  const out = [...descriptorOf(c.type).roles(c)];
  for (const [role, v] of Object.entries(c.tags ?? {})) if (typeof v === 'string' && v !== '' && !out.includes(role) && role !== 'actionValue' && role !== 'actionValueMode') out.push(role);
  return out;
}

/** The text of `<prefix>.<role>`; roles without one show their name. */
export function roleText(prefix: 'components.role' | 'components.status', role: string): string {
  const key = `${prefix}.${role}`;
  return key in MESSAGES.ko ? t(key as MessageKey) : role;
}

/** The settings dialog's caption of a role. */
export function roleCaption(role: string): string {
  return roleText('components.role', role);
}

/** The tag types the tag picker offers per role. */
export function tagTypesForRole(role: string): string[] | undefined {
  if (role === 'action') return ['AO', 'BO', 'VA', 'VD', 'AD', 'BD'];
  if (['val', 'val2', 'temp', 'lvl', 'x1', 'x2', 'y1', 'y2'].includes(role)) return ['AI', 'AO', 'VA', 'AD'];
  if (['sts', 'sts2', 'sts3', 'alarm'].includes(role)) return ['BI', 'BD', 'VD', 'AI', 'AD', 'VA'];
  return undefined;
}
