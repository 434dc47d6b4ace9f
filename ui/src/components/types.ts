// What a drawing gets from the canvas: the mode, the on state, the values of
// its roles (after prefix substitution) and the animation clock.
import type { ReactNode } from 'react';
import type { PageComponent } from '../pages/model';
import type { ValueText } from '../pages/values';

/** Named colours of a drawing in one theme. */
export type Look = Readonly<Record<string, string>>;

export interface DrawContext {
  monitoring: boolean;
  dark: boolean;
  /** The type's colours for the current theme. */
  look: Look;
  /** The component's on state (monitoring: from its tags; editor: its stored val). */
  on: boolean;
  read: (role: string) => unknown;
  /** Reads any tag id (after prefix substitution), for cells bound to tags. */
  readTag: (tagId: string) => unknown;
  valueText: ValueText;
  /** Milliseconds of the animation clock (0 when nothing animates). */
  now: number;
}

export type Drawer = (c: PageComponent, w: number, h: number, ctx: DrawContext) => ReactNode;

const PARTS = new WeakSet<object>();

/**
 * Marks components used inside drawings as functions of their props alone
 * (no hooks, no state of their own): the canvas may call them itself to keep
 * the parts of their drawing that do not change.
 */
export function drawingParts(...parts: Array<(p: never) => ReactNode>): void {
  for (const p of parts) PARTS.add(p);
}

export function isDrawingPart(type: unknown): boolean {
  return typeof type === 'function' && PARTS.has(type);
}

export function colourOf(v: unknown, fallback: string): string {
  return typeof v === 'string' && v !== '' ? v : fallback;
}

export function numberOf(v: unknown, fallback: number): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
}

/** Dash patterns of the line styles, in multiples of the width. */
export function dashFor(lineType: unknown, w: number): number[] | undefined {
  switch (lineType) {
    case 'dashed':
      return [2 * w, 1.5 * w];
    case 'longDash':
      return [4 * w, 2 * w];
    case 'dotted':
      return [0.5 * w, w];
    case 'dashDot':
      return [3 * w, w, 0.5 * w, w];
    case 'dashDotDot':
      return [3 * w, w, 0.5 * w, w, 0.5 * w, w];
    default:
      return undefined;
  }
}

/** Numbers of an SVG-like path text ("M 0,15 L 150,15") as a flat point list. */
export function pathPoints(points: unknown): number[] | null {
  if (typeof points !== 'string') return null;
  const nums = points.match(/-?\d*\.?\d+(e[+-]?\d+)?/gi)?.map(Number) ?? [];
  return nums.length >= 4 && nums.length % 2 === 0 ? nums : null;
}
