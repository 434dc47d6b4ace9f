// Where blocks, pins and wires lie on a sheet, and what a point on the sheet
// hits. The canvas draws from these and finds what the pointer is over with
// them, so drawing and hit-testing cannot disagree.
import { BY_TYPE, COMMENT, isVirtual } from './catalogue';
import type { LogicNode, Sheet } from './sheet';

export const BLOCK_W = 160;
export const HEADER_H = 28;
export const PIN_GAP = 24;
export const PIN_R = 6;
export const COMMENT_W = 320;
export const COMMENT_H = 40;
export const GRID = 40;

/** How far from a wire's path a click still selects it, in sheet units. */
export const WIRE_TOLERANCE = 5;
/** How far from a pin's centre a press still takes the pin. */
export const PIN_TOLERANCE = PIN_R + 4;

export type Side = 'in' | 'out';
export interface PinRef {
  node: string;
  side: Side;
  pin: string;
}
export interface Point {
  x: number;
  y: number;
}
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const shown = (v: unknown) => v !== false;

export function inputsOf(n: LogicNode): readonly string[] {
  const t = BY_TYPE.get(n.type);
  if (!t) return [];
  const custom = n.config?.customInputs;
  const pins = Array.isArray(custom) && custom.every((p) => typeof p === 'string') ? (custom as string[]) : t.inputs;
  return isVirtual(n.type) && !shown(n.config?.showInput) ? [] : pins;
}

export function outputsOf(n: LogicNode): readonly string[] {
  const t = BY_TYPE.get(n.type);
  if (!t) return [];
  return isVirtual(n.type) && !shown(n.config?.showOutput) ? [] : t.outputs;
}

export function blockSize(n: LogicNode): { width: number; height: number } {
  if (n.type === COMMENT) return { width: COMMENT_W, height: COMMENT_H };
  const rows = Math.max(inputsOf(n).length, outputsOf(n).length, 1);
  return { width: BLOCK_W, height: HEADER_H + PIN_GAP * rows + 8 };
}

export function blockRect(n: LogicNode): Rect {
  return { x: n.x, y: n.y, ...blockSize(n) };
}

/** A pin's centre; a pin the block does not have lies at the block's top-left corner. */
export function pinPoint(n: LogicNode, side: Side, pin: string): Point {
  const i = (side === 'in' ? inputsOf(n) : outputsOf(n)).indexOf(pin);
  if (i < 0) return { x: n.x, y: n.y };
  return { x: side === 'in' ? n.x : n.x + BLOCK_W, y: n.y + HEADER_H + PIN_GAP * i + PIN_GAP / 2 };
}

/** The corner points of a wire from an output at (x1, y1) to an input at (x2, y2). */
export function wirePath(x1: number, y1: number, x2: number, y2: number): number[] {
  if (x2 > x1 + 60) {
    const m = (x1 + x2) / 2;
    return [x1, y1, m, y1, m, y2, x2, y2];
  }
  const ym = (y1 + y2) / 2;
  return [x1, y1, x1 + 30, y1, x1 + 30, ym, x2 - 30, ym, x2 - 30, y2, x2, y2];
}

export function distanceToSegment(p: Point, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - ax) * dx + (p.y - ay) * dy) / len2));
  return Math.hypot(p.x - (ax + t * dx), p.y - (ay + t * dy));
}

export function distanceToPath(p: Point, pts: readonly number[]): number {
  let best = Infinity;
  for (let i = 0; i + 3 < pts.length; i += 2) best = Math.min(best, distanceToSegment(p, pts[i], pts[i + 1], pts[i + 2], pts[i + 3]));
  return best;
}

export type NodeIndex = ReadonlyMap<string, LogicNode>;
export const indexNodes = (s: Sheet): NodeIndex => new Map(s.nodes.map((n) => [n.id, n]));

/** A wire's corner points; null when either end's block is missing. */
export function wirePoints(w: Sheet['connections'][number], nodes: NodeIndex): number[] | null {
  const a = nodes.get(w.fromNode);
  const b = nodes.get(w.toNode);
  if (!a || !b) return null;
  const p = pinPoint(a, 'out', w.fromPin);
  const q = pinPoint(b, 'in', w.toPin);
  return wirePath(p.x, p.y, q.x, q.y);
}

const inside = (p: Point, r: Rect) => p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;

/** The topmost pin within reach of the point (blocks later in the list lie on top). */
export function pinAt(s: Sheet, p: Point): PinRef | null {
  for (let i = s.nodes.length - 1; i >= 0; i--) {
    const n = s.nodes[i];
    for (const side of ['in', 'out'] as const)
      for (const pin of side === 'in' ? inputsOf(n) : outputsOf(n)) {
        const c = pinPoint(n, side, pin);
        if (Math.hypot(p.x - c.x, p.y - c.y) <= PIN_TOLERANCE) return { node: n.id, side, pin };
      }
  }
  return null;
}

export function blockAt(s: Sheet, p: Point): LogicNode | null {
  for (let i = s.nodes.length - 1; i >= 0; i--) if (inside(p, blockRect(s.nodes[i]))) return s.nodes[i];
  return null;
}

/** The nearest wire within the tolerance (scaled by the view, so it stays a few pixels wide). */
export function wireAt(s: Sheet, p: Point, tolerance = WIRE_TOLERANCE): string | null {
  const nodes = indexNodes(s);
  let best: string | null = null;
  let bestD = tolerance;
  for (const w of s.connections) {
    const pts = wirePoints(w, nodes);
    if (!pts) continue;
    const d = distanceToPath(p, pts);
    if (d <= bestD) {
      bestD = d;
      best = w.id;
    }
  }
  return best;
}

export function intersects(a: Rect, b: Rect): boolean {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

/** A band from two corners, in any order. */
export function band(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

export function blocksIn(s: Sheet, r: Rect): string[] {
  return s.nodes.filter((n) => intersects(r, blockRect(n))).map((n) => n.id);
}

/** The overview map's extent: the blocks' box widened by 2000 on every side, or −1000..1000 without blocks. */
export function overviewExtent(s: Sheet): Rect {
  if (s.nodes.length === 0) return { x: -1000, y: -1000, width: 2000, height: 2000 };
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const n of s.nodes) {
    const r = blockRect(n);
    x0 = Math.min(x0, r.x);
    y0 = Math.min(y0, r.y);
    x1 = Math.max(x1, r.x + r.width);
    y1 = Math.max(y1, r.y + r.height);
  }
  return { x: x0 - 2000, y: y0 - 2000, width: x1 - x0 + 4000, height: y1 - y0 + 4000 };
}

/** View transform: screen = sheet × scale + offset. */
export interface View {
  scale: number;
  x: number;
  y: number;
}

export const toSheet = (v: View, p: Point): Point => ({ x: (p.x - v.x) / v.scale, y: (p.y - v.y) / v.scale });

/** Scale by `factor` about a screen point, kept within [min, max]. */
export function zoomAbout(v: View, factor: number, about: Point, min: number, max: number): View {
  const scale = Math.min(max, Math.max(min, v.scale * factor));
  const k = scale / v.scale;
  return { scale, x: about.x - (about.x - v.x) * k, y: about.y - (about.y - v.y) * k };
}

/** The view that puts a sheet point at the centre of a screen area. */
export const centreOn = (v: View, p: Point, area: { width: number; height: number }): View => ({
  scale: v.scale,
  x: area.width / 2 - p.x * v.scale,
  y: area.height / 2 - p.y * v.scale,
});

/** The sheet area a screen area shows. */
export const visibleRect = (v: View, area: { width: number; height: number }): Rect => ({
  x: -v.x / v.scale,
  y: -v.y / v.scale,
  width: area.width / v.scale,
  height: area.height / v.scale,
});
