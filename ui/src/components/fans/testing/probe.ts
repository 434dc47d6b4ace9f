// Test help for the equipment drawings: a drawing's shapes in drawing order,
// and a drawing context of a chosen state (outside the descriptor folders'
// top level, so the registry never loads it).
import { isValidElement, type ReactElement, type ReactNode } from 'react';
import type { PageComponent } from '../../../pages/model';
import { descriptorOf, lookOf } from '../../registry';
import type { DrawContext } from '../../types';

export type Props = Record<string, unknown>;

/** The props of every element of a drawing, depth first, with `children` left out. */
export function shapes(n: ReactNode): Props[] {
  if (Array.isArray(n)) return n.flatMap(shapes);
  if (!isValidElement(n)) return [];
  const { children, ...p } = (n as ReactElement<Props>).props;
  return [p, ...shapes(children as ReactNode)];
}

export function named(n: ReactNode, name: string): Props | undefined {
  return shapes(n).find((p) => p.name === name);
}

export interface State {
  on?: boolean;
  monitoring?: boolean;
  dark?: boolean;
  now?: number;
  values?: Record<string, unknown>;
}

/** States a live drawing goes through: stopped, running, turning, in fault, stopped again, and more looks than a part may show and still be kept. */
export const STATE_RUN: State[] = [
  { on: false, values: { val: 10, sts: 0, lvl: 20 } },
  { on: true, values: { val: 55, sts: 1, lvl: 80, alarm: 0 } },
  { on: true, now: 430, values: { val: 55, sts: 1, lvl: 80, alarm: 0 } },
  { on: true, now: 610, values: { val: 73.5, sts: 1, lvl: 35, alarm: 1, val2: 3 } },
  { on: false, now: 900, values: { val: 0, sts: 0, lvl: 0 } },
  { on: true, now: 1300, values: { val: 12, sts: 1, lvl: 60 } },
  { on: true, now: 1700, values: { val: 18, sts: 1, lvl: 65 } },
  { on: false, now: 2100, values: { val: 3, sts: 0, lvl: 5, alarm: 1 } },
];

/** A component of a type, drawn at its default size in the given state. */
export function drawType(type: string, s: State = {}, fields: Partial<PageComponent> = {}): ReactNode {
  const d = descriptorOf(type);
  const c: PageComponent = { id: 'c', type, x: 0, y: 0, ...fields };
  const values = s.values ?? {};
  const ctx: DrawContext = {
    monitoring: s.monitoring ?? true,
    dark: s.dark ?? false,
    look: lookOf(type, s.dark ?? false),
    on: s.on ?? false,
    read: (role) => values[role],
    readTag: () => undefined,
    valueText: { text: '', error: false },
    now: s.now ?? 0,
  };
  return d.draw(c, d.size[0], d.size[1], ctx);
}

/** The shapes under the element named `name`. */
export function inside(n: ReactNode, name: string): Props[] {
  if (Array.isArray(n)) return n.flatMap((x) => inside(x, name));
  if (!isValidElement(n)) return [];
  const p = (n as ReactElement<Props>).props;
  return p.name === name ? shapes(p.children as ReactNode) : inside(p.children as ReactNode, name);
}

/** Colour props set but empty: a look key the drawing asks for that its type's looks lack. */
export function missingColours(n: ReactNode): string[] {
  return shapes(n).flatMap((p) => ['fill', 'stroke'].filter((k) => k in p && (p[k] === undefined || p[k] === '')).map((k) => `${String(p.name ?? '')}.${k}`));
}
