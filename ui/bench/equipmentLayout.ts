// The equipment benchmark's plant page: 300 components of every drawn type
// of the equipment groups, two bound tags each, and the values of each
// update. Shared by the benchmark page and the drawing diagnostics, so both
// measure the same page.
import { paletteOf } from '../src/components/registry';
import { greyBox } from '../src/components/GreyBox';
import type { ComponentDescriptor, GroupId } from '../src/components/descriptor';
import type { LiveUpdate } from '../src/live/tagValues';
import type { Page, PageComponent } from '../src/pages/model';

export const COMPONENTS = 300;
const COLS = 20;
const CELL = { width: 160, height: 120 };
export const CANVAS = { width: COLS * CELL.width, height: Math.ceil(COMPONENTS / COLS) * CELL.height };
export const AREA = { width: 1920, height: 1080 };

// Every drawn type of the equipment groups in turn, in palette order, so
// each is on the page three or four times.
const GROUPS: GroupId[] = ['pumps', 'fans', 'motors', 'tanks', 'flowMeters', 'hvacGraphics', 'controllers', 'heatSource', 'refrigeration', 'airConditioning', 'drainage', 'power'];
export const drawn: ComponentDescriptor[] = GROUPS.flatMap((g) => paletteOf(g).filter((d) => d.draw !== greyBox));

// Roles whose tags carry a state (flipped on every update); the others carry a measurement.
export const STATE_ROLES = new Set(['sts', 'sts2', 'sts3', 'alarm', 'action', 'local', 'ocr', 'ovgr']);

function twoRoles(offered: readonly string[]): [string, string] {
  const [a, b] = offered;
  if (a && b) return [a, b];
  if (a) return [a, a === 'val' ? 'sts' : 'val'];
  return ['sts', 'val'];
}

export interface Bound {
  id: string;
  role: string;
  state: boolean;
}

export const bound: Bound[] = [];
export const components: PageComponent[] = Array.from({ length: COMPONENTS }, (_, i) => {
  const d = drawn[i % drawn.length];
  const base: PageComponent = { id: `eq${i}`, type: d.type, x: 0, y: 0, tags: {} };
  const roles = twoRoles(d.roles(base));
  // Default size, shrunk to its cell where it is larger.
  const [w0, h0] = d.size;
  const s = Math.min(1, (CELL.width - 10) / w0, (CELL.height - 10) / h0);
  const width = Math.round(w0 * s);
  const height = Math.round(h0 * s);
  const tags: Record<string, string> = {};
  for (const role of roles) {
    const id = `EQ${i}_${role}`;
    tags[role] = id;
    bound.push({ id, role, state: STATE_ROLES.has(role) });
  }
  const x = (i % COLS) * CELL.width + (CELL.width - width) / 2;
  const y = Math.floor(i / COLS) * CELL.height + (CELL.height - height) / 2;
  return { ...base, ...d.place(width, height), x, y, width, height, tags, label: d.type, showLabel: false };
});
export const page: Page = { id: 'bench', name: 'bench', canvasSettings: { width: CANVAS.width, height: CANVAS.height }, components };

/** The values of update `step`: every state flips, every measurement moves. */
export function updatesAt(step: number): LiveUpdate[] {
  return bound.map((b, i) => ({ key: b.id, value: b.state ? (i + step) % 2 : ((i * 37 + step * 11) % 1000) / 10 }));
}
