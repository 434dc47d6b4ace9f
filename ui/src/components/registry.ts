// Type name → drawing. Any type without one (the equipment groups until their
// artwork exists, and unknown names) draws as the grey box.
import { advancedDrawers } from './advanced/advanced';
import { basicDrawers } from './basic/basic';
import { buttonDrawers } from './buttons/buttons';
import { greyBox } from './GreyBox';
import { lampDrawers } from './lamps/lamps';
import { pipeDrawers } from './pipes/pipes';
import type { Drawer } from './types';

// A page title is shown by the page header, not on the canvas.
const pageTitle: Drawer = () => null;

const DRAWERS: Record<string, Drawer> = { ...basicDrawers, ...buttonDrawers, ...advancedDrawers, ...lampDrawers, ...pipeDrawers, PageTitle: pageTitle };

export function drawerFor(type: string): Drawer {
  return DRAWERS[type] ?? greyBox;
}

/** Types whose drawing moves with the clock in monitoring. */
export function animates(c: { type: string; style?: Record<string, unknown>; animations?: unknown; frames?: unknown }): boolean {
  if (c.type === 'ChangeImage') return Array.isArray(c.frames) && c.frames.length > 1;
  const mode = c.style?.lampMode;
  if (lampDrawers[c.type] && (mode === 'blink' || mode === 'fade' || mode === 'color')) return true;
  const a = c.animations as { type?: unknown } | undefined;
  return !!pipeDrawers[c.type] && a?.type === 'flow';
}
