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
