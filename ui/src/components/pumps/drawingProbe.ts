// What a drawing draws, for the tests of the equipment looks: its shapes
// flattened in drawing order with the drawing parts expanded, and a drawing
// context with given tag values.
import { isValidElement, type ReactElement, type ReactNode } from 'react';
import type { PageComponent } from '../../pages/model';
import { descriptorOf, lookOf } from '../registry';
import type { DrawContext } from '../types';

export interface DrawnShape {
  kind: string;
  props: Record<string, unknown>;
}

export function drawnShapes(n: ReactNode): DrawnShape[] {
  if (Array.isArray(n)) return n.flatMap(drawnShapes);
  if (!isValidElement(n)) return [];
  const e = n as ReactElement<Record<string, unknown>>;
  if (typeof e.type === 'function') return drawnShapes((e.type as (p: Record<string, unknown>) => ReactNode)(e.props));
  return [{ kind: String(e.type), props: e.props }, ...drawnShapes(e.props.children as ReactNode)];
}

export interface Probe {
  on?: boolean;
  monitoring?: boolean;
  dark?: boolean;
  now?: number;
  /** Values of the bound roles; unbound roles read undefined. */
  values?: Record<string, unknown>;
}

/** The component's drawing at its placed size in the given state. */
export function drawOf(c: PageComponent, p: Probe = {}): DrawnShape[] {
  const d = descriptorOf(c.type);
  const dark = p.dark ?? true;
  const ctx: DrawContext = {
    monitoring: p.monitoring ?? true,
    dark,
    look: lookOf(c.type, dark),
    on: p.on ?? false,
    read: (role) => p.values?.[role],
    readTag: () => undefined,
    valueText: { text: '', error: false },
    now: p.now ?? 0,
  };
  return drawnShapes(d.draw(c, c.width ?? d.size[0], c.height ?? d.size[1], ctx));
}

/** The drawn state its root names (see `drawn`). */
export function drawnState(shapes: DrawnShape[]): string {
  return [shapes[0]?.props.drawnState, shapes[0]?.props.drawnLevels].filter((v) => v !== undefined).join(' ');
}

export const fillsOf = (shapes: DrawnShape[]): string[] => shapes.map((s) => s.props.fill).filter((f): f is string => typeof f === 'string');
export const textsOf = (shapes: DrawnShape[], name?: string): string[] => shapes.filter((s) => s.kind === 'Text' && (name === undefined || s.props.name === name)).map((s) => String(s.props.text));
