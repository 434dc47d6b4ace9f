// Snapping while dragging in the editor: the 10-unit grid, then guides at the
// edges and centres of the other components.
export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Guide {
  orientation: 'vertical' | 'horizontal';
  at: number;
}

export const GRID = 10;
export const GUIDE_PX = 5;

const round = (v: number, step: number) => Math.round(v / step) * step;

function snapAxis(start: number, size: number, lines: number[], tolerance: number): { offset: number; at: number } | null {
  let best: { offset: number; at: number } | null = null;
  for (const own of [start, start + size / 2, start + size]) {
    for (const line of lines) {
      const d = line - own;
      if (Math.abs(d) <= tolerance && (!best || Math.abs(d) < Math.abs(best.offset))) best = { offset: d, at: line };
    }
  }
  return best;
}

export interface DragInput {
  /** Where the pointer would put the component. */
  box: Box;
  /** Where the drag started. */
  start: { x: number; y: number };
  others: readonly Box[];
  shift: boolean;
  alt: boolean;
  /** Screen pixels per canvas unit. */
  scale: number;
  canvas: { width: number; height: number };
}

/** An ordinary component: dominant axis with Shift; grid and guides unless Alt; clamped to the canvas. */
export function snapDrag(i: DragInput): { x: number; y: number; guides: Guide[] } {
  let { x, y } = i.box;
  if (i.shift) {
    if (Math.abs(x - i.start.x) >= Math.abs(y - i.start.y)) y = i.start.y;
    else x = i.start.x;
  }
  const guides: Guide[] = [];
  if (!i.alt) {
    x = round(x, GRID);
    y = round(y, GRID);
    const tol = GUIDE_PX / (i.scale > 0 ? i.scale : 1);
    const vx = snapAxis(x, i.box.width, i.others.flatMap((o) => [o.x, o.x + o.width / 2, o.x + o.width]), tol);
    if (vx) {
      x += vx.offset;
      guides.push({ orientation: 'vertical', at: vx.at });
    }
    const hy = snapAxis(y, i.box.height, i.others.flatMap((o) => [o.y, o.y + o.height / 2, o.y + o.height]), tol);
    if (hy) {
      y += hy.offset;
      guides.push({ orientation: 'horizontal', at: hy.at });
    }
  }
  x = Math.min(Math.max(0, x), Math.max(0, i.canvas.width - i.box.width));
  y = Math.min(Math.max(0, y), Math.max(0, i.canvas.height - i.box.height));
  return { x, y, guides };
}

/** The bounding box of a box rotated clockwise about its top-left corner. */
export function rotatedBounds(b: Box, degrees: number): Box {
  const r = (degrees * Math.PI) / 180;
  const cos = Math.cos(r);
  const sin = Math.sin(r);
  const pts = [
    [0, 0],
    [b.width, 0],
    [0, b.height],
    [b.width, b.height],
  ].map(([px, py]) => [b.x + px * cos - py * sin, b.y + px * sin + py * cos]);
  const xs = pts.map((p) => p[0]);
  const ys = pts.map((p) => p[1]);
  return { x: Math.min(...xs), y: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys) };
}

/**
 * Pipes, lines and polylines: the rotated shape's bounds snap to the grid
 * inside the canvas; with Alt, to edges and centres of others within 10 units.
 */
export function snapLineDrag(box: Box, rotation: number, others: readonly Box[], alt: boolean, canvas: { width: number; height: number }): { x: number; y: number } {
  const bb = rotatedBounds(box, rotation);
  const offX = box.x - bb.x;
  const offY = box.y - bb.y;
  let bx: number;
  let by: number;
  if (alt) {
    bx = bb.x;
    by = bb.y;
    const vx = snapAxis(bb.x, bb.width, others.flatMap((o) => [o.x, o.x + o.width / 2, o.x + o.width]), 10);
    const hy = snapAxis(bb.y, bb.height, others.flatMap((o) => [o.y, o.y + o.height / 2, o.y + o.height]), 10);
    if (vx) bx += vx.offset;
    if (hy) by += hy.offset;
  } else {
    bx = Math.min(Math.max(0, round(bb.x, GRID)), Math.max(0, canvas.width - bb.width));
    by = Math.min(Math.max(0, round(bb.y, GRID)), Math.max(0, canvas.height - bb.height));
  }
  return { x: bx + offX, y: by + offY };
}
