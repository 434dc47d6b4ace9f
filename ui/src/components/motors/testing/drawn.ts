// Test probes of a drawing: the shapes a drawer returns, walked without a
// canvas, and a drawing context of a type in a given state.
import { isValidElement, type ReactElement, type ReactNode } from 'react';
import type { PageComponent } from '../../../pages/model';
import { descriptorOf, lookOf } from '../../registry';
import type { DrawContext } from '../../types';

export type Props = Record<string, unknown>;

/** Every element's props in drawing order (children after their parent). */
export function shapes(n: ReactNode): Props[] {
  if (Array.isArray(n)) return n.flatMap(shapes);
  if (!isValidElement(n)) return [];
  const p = (n as ReactElement<Props>).props;
  return [p, ...shapes(p.children as ReactNode)];
}

/** The props of the first element named `name`, or undefined. */
export function named(n: ReactNode, name: string): Props | undefined {
  return shapes(n).find((p) => p.name === name);
}

export interface State {
  on?: boolean;
  dark?: boolean;
  monitoring?: boolean;
  now?: number;
  values?: Record<string, unknown>;
}

export function ctxOf(type: string, s: State = {}): DrawContext {
  const values = s.values ?? {};
  return {
    monitoring: s.monitoring ?? true,
    dark: s.dark ?? false,
    look: lookOf(type, s.dark ?? false),
    on: s.on ?? false,
    read: (role) => values[role],
    readTag: () => undefined,
    valueText: { text: '', error: false },
    now: s.now ?? 0,
  };
}

export const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'c', type, x: 0, y: 0, ...extra });

/** A type drawn at its default size in a state. */
export function draw(type: string, s: State = {}, extra: Partial<PageComponent> = {}): ReactNode {
  const d = descriptorOf(type);
  return d.draw(comp(type, extra), d.size[0], d.size[1], ctxOf(type, s));
}
