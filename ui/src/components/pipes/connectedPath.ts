// The route of a pipe that joins two components: through its waypoints,
// its ends held at the ports of the components it joins, square elbows
// between diagonal steps, and half-circle jumps where it crosses another
// such pipe's horizontal run.
import type { PageComponent } from '../../pages/model';

export type Port = 'top' | 'bottom' | 'left' | 'right';
export interface Pt {
  x: number;
  y: number;
}

const JUMP_R = 8;

/** A port of a component in page units, turned with the component about its centre. */
export function portPoint(c: PageComponent, port: unknown): Pt {
  const w = typeof c.width === 'number' ? c.width : 60;
  const h = typeof c.height === 'number' ? c.height : 60;
  const local = port === 'top' ? { x: w / 2, y: 0 } : port === 'bottom' ? { x: w / 2, y: h } : port === 'left' ? { x: 0, y: h / 2 } : { x: w, y: h / 2 };
  const a = ((typeof c.rotation === 'number' ? c.rotation : 0) * Math.PI) / 180;
  const dx = local.x - w / 2;
  const dy = local.y - h / 2;
  return { x: c.x + w / 2 + dx * Math.cos(a) - dy * Math.sin(a), y: c.y + h / 2 + dx * Math.sin(a) + dy * Math.cos(a) };
}

function waypointsOf(c: PageComponent): Pt[] {
  const wp = Array.isArray(c.waypoints) ? c.waypoints : [];
  return wp.filter((p): p is Pt => !!p && typeof p === 'object' && Number.isFinite((p as Pt).x) && Number.isFinite((p as Pt).y)).map((p) => ({ x: p.x, y: p.y }));
}

/** The pipe's corner points in page units, before any jumps. */
export function routePoints(c: PageComponent, find: (id: string) => PageComponent | undefined): Pt[] {
  const pts = waypointsOf(c);
  const w = typeof c.width === 'number' ? c.width : 60;
  const h = typeof c.height === 'number' ? c.height : 60;
  if (pts.length === 0) pts.push({ x: c.x, y: c.y + h / 2 });
  if (pts.length === 1) pts.push({ x: c.x + w, y: c.y + h / 2 });
  const start = typeof c.startComponentId === 'string' ? find(c.startComponentId) : undefined;
  const end = typeof c.endComponentId === 'string' ? find(c.endComponentId) : undefined;
  if (start) pts[0] = portPoint(start, c.startPort ?? 'right');
  if (end) pts[pts.length - 1] = portPoint(end, c.endPort ?? 'left');
  const out: Pt[] = [pts[0]];
  for (let i = 1; i < pts.length; i++) {
    const a = pts[i - 1];
    const b = pts[i];
    if (Math.abs(b.x - a.x) >= 2 && Math.abs(b.y - a.y) >= 2) out.push({ x: b.x, y: a.y });
    out.push(b);
  }
  return out;
}

/** The horizontal runs of a route as [y, x from, x to]. */
export function horizontalRuns(pts: readonly Pt[]): Array<[number, number, number]> {
  const out: Array<[number, number, number]> = [];
  for (let i = 1; i < pts.length; i++) if (pts[i].y === pts[i - 1].y && pts[i].x !== pts[i - 1].x) out.push([pts[i].y, Math.min(pts[i].x, pts[i - 1].x), Math.max(pts[i].x, pts[i - 1].x)]);
  return out;
}

/**
 * The route as a flat point list, each vertical run jumping with a half
 * circle over the horizontal runs of other pipes that it crosses well
 * inside both runs.
 */
export function withJumps(pts: readonly Pt[], others: ReadonlyArray<[number, number, number]>): number[] {
  const out: number[] = [pts[0].x, pts[0].y];
  for (let i = 1; i < pts.length; i++) {
    const a = pts[i - 1];
    const b = pts[i];
    if (a.x === b.x && a.y !== b.y) {
      const lo = Math.min(a.y, b.y);
      const hi = Math.max(a.y, b.y);
      const down = b.y > a.y;
      const ys = others
        .filter(([y, x1, x2]) => a.x > x1 + 4 && a.x < x2 - 4 && y > lo + 12 && y < hi - 12)
        .map(([y]) => y)
        .sort((p, q) => (down ? p - q : q - p));
      for (const y of ys) {
        const s = down ? 1 : -1;
        for (let k = 0; k <= 8; k++) {
          const th = (k / 8) * Math.PI;
          out.push(a.x + JUMP_R * Math.sin(th), y - s * JUMP_R * Math.cos(th));
        }
      }
    }
    out.push(b.x, b.y);
  }
  return out;
}
