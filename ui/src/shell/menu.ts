// The menu bar: which menus and items a window shows in each mode, read from
// the view table. Every item carries the command id that the application's
// dispatcher acts on.
import { t, type MessageKey } from '../messages';
import { VIEW_TABLE, routeOfCommand, type Condition, type MenuId, type Mode, type Placement, type ViewEntry } from './viewTable';

export interface MenuItem {
  id: string;
  caption: string;
}
export interface Menu {
  id: MenuId;
  caption: string;
  items: MenuItem[];
}

export interface MenuContext {
  edit: boolean;
  desktop: boolean;
  psychrometricOn: boolean;
  isAdminAccount: boolean;
  update: { current: string; latest: string } | null;
  recent?: ReadonlyArray<{ id: string; name: string }>;
}

/** The menus in bar order, the modes they show in and what else they need. */
const MENUS: ReadonlyArray<{ id: MenuId; modes: readonly Mode[]; when?: Condition }> = [
  { id: 'file', modes: ['edit'] },
  { id: 'edit', modes: ['edit'] },
  { id: 'view', modes: ['edit'] },
  { id: 'tools', modes: ['edit'] },
  { id: 'settings', modes: ['monitor'] },
  { id: 'history', modes: ['monitor'] },
  { id: 'alarm', modes: ['edit', 'monitor'] },
  { id: 'system', modes: ['edit', 'monitor'] },
  { id: 'updates', modes: ['edit', 'monitor'] },
  { id: 'update', modes: ['edit', 'monitor'], when: 'update' },
  { id: 'help', modes: ['edit', 'monitor'] },
];

function holds(when: Condition | undefined, c: MenuContext): boolean {
  if (when === 'psychrometric') return c.psychrometricOn;
  if (when === 'desktop') return c.desktop;
  if (when === 'update') return c.update !== null;
  return true;
}

function allowed(e: ViewEntry, c: MenuContext): boolean {
  return holds(e.when, c) && (e.right !== 'admin' || c.isAdminAccount);
}

function caption(e: ViewEntry, p: Placement): string {
  const text = t(e.caption ?? e.title);
  if (p.mark === 'readOnly') return t('menu.readOnly', text);
  if (p.mark === 'extension') return t('menu.extension', text);
  return text;
}

function items(e: ViewEntry, p: Placement, c: MenuContext): MenuItem[] {
  if (e.id === 'file_recent_none' && c.recent && c.recent.length > 0)
    return c.recent.flatMap((r) => [
      { id: `file_recent_project:${r.id}`, caption: t('menu.file_recent_project', r.name) },
      { id: `file_open_new_window:${r.id}`, caption: t('menu.file_open_new_window', r.name) },
    ]);
  if (e.id === 'update_info' && c.update) return [{ id: e.id, caption: t('menu.update_info', c.update.current, c.update.latest) }];
  return [{ id: e.command ?? e.id, caption: caption(e, p) }];
}

export function menus(c: MenuContext): Menu[] {
  const mode: Mode = c.edit ? 'edit' : 'monitor';
  const out: Menu[] = [];
  for (const m of MENUS) {
    if (!m.modes.includes(mode) || !holds(m.when, c)) continue;
    const placed = VIEW_TABLE.flatMap((e) =>
      (e.menus ?? []).filter((p) => p.menu === m.id && (!p.modes || p.modes.includes(mode)) && allowed(e, c)).map((p) => ({ e, p })),
    ).sort((a, b) => a.p.at - b.p.at);
    out.push({ id: m.id, caption: t(`menu.${m.id}` as MessageKey), items: placed.flatMap(({ e, p }) => items(e, p, c)) });
  }
  return out;
}

/** Dialog titles (in the language at start) by the command ids that open a dialog. */
export const DIALOG_TITLES: Readonly<Record<string, string>> = Object.fromEntries(
  VIEW_TABLE.filter((e) => e.kind === 'dialog').map((e) => [e.id, t(e.title)]),
);

/** Menu commands that move to a route. */
export const ROUTE_COMMANDS: Readonly<Record<string, string>> = Object.fromEntries(
  VIEW_TABLE.filter((e) => e.kind === 'route' && e.command).map((e) => [e.command!, routeOfCommand(e.command!)!]),
);
