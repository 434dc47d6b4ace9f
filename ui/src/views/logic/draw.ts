// Drawing of blocks and wires straight onto the canvas context: one Konva
// shape per block and one for all wires, each drawing only what lies in the
// visible area, so a sheet of thousands of blocks pans as fast as a few
// dozen plain shapes.
import { BY_TYPE, COMMENT } from './catalogue';
import { BLOCK_W, HEADER_H, PIN_GAP, PIN_R, blockSize, inputsOf, intersects, outputsOf, wirePoints, type NodeIndex, type Rect } from './geometry';
import type { Warning } from './sheet';
import type { LogicNode, LogicWire } from './sheet';

export interface Look {
  body: string;
  border: string;
  text: string;
  muted: string;
  pinIn: string;
  pinOut: string;
  wire: string;
  live: string;
  selected: string;
  warn: string;
  value: string;
}

export const LOOKS: Record<'dark' | 'light', Look> = {
  dark: { body: '#1e293b', border: '#475569', text: '#e5e7eb', muted: '#94a3b8', pinIn: '#38bdf8', pinOut: '#f59e0b', wire: '#64748b', live: '#22c55e', selected: '#facc15', warn: '#f87171', value: '#4ade80' },
  light: { body: '#ffffff', border: '#94a3b8', text: '#0f172a', muted: '#475569', pinIn: '#0284c7', pinOut: '#d97706', wire: '#64748b', live: '#16a34a', selected: '#ca8a04', warn: '#dc2626', value: '#15803d' },
};

/** What a block shows besides its own fields. */
export interface BlockShow {
  selected: boolean;
  warnings: readonly Warning[];
  /** Shown values by pin: inputs (wired source or default) and outputs. */
  inValues: Readonly<Record<string, string>>;
  outValues: Readonly<Record<string, string>>;
  /** The line under the block ("🏷 …" or "🔢 …"), or empty. */
  below: string;
  /** Texts of the warnings, one line each. */
  warnText: readonly string[];
  commentPlaceholder: string;
}

/** Numbers rounded to two decimals without trailing zeros. */
export function valueText(v: unknown): string {
  if (typeof v === 'boolean') return v ? '1' : '0';
  if (typeof v !== 'number') return v === null || v === undefined ? '' : String(v);
  if (!Number.isFinite(v)) return String(v);
  return String(Math.round(v * 100) / 100);
}

function clip(ctx: Pick<CanvasRenderingContext2D, 'measureText'>, text: string, width: number): string {
  if (ctx.measureText(text).width <= width) return text;
  let lo = 0;
  let hi = text.length;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (ctx.measureText(text.slice(0, mid) + '…').width <= width) lo = mid;
    else hi = mid - 1;
  }
  return text.slice(0, lo) + '…';
}

/** The text in at most `lines` lines of `width`, broken at a line break or the last blank that fits, the last line clipped. */
export function wrap(ctx: Pick<CanvasRenderingContext2D, 'measureText'>, text: string, width: number, lines: number): string[] {
  const out: string[] = [];
  let rest = text.trim();
  while (out.length < lines - 1) {
    const end = rest.indexOf('\n');
    const head = end >= 0 ? rest.slice(0, end) : rest;
    const fits = ctx.measureText(head).width <= width;
    if (end < 0 && fits) break;
    let cut = head.length;
    if (!fits) {
      let lo = 1;
      let hi = head.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (ctx.measureText(head.slice(0, mid)).width <= width) lo = mid;
        else hi = mid - 1;
      }
      const blank = head.lastIndexOf(' ', lo);
      cut = blank > 0 ? blank : lo;
    }
    out.push(head.slice(0, cut));
    rest = rest.slice(cut).replace(/^[ \n]/, '');
  }
  out.push(clip(ctx, rest.replace(/\n/g, ' '), width));
  return out;
}

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

const FONT = '"NanumGothic", "Noto Sans KR", sans-serif';

/** Draws one block at its own position; `detail` false draws boxes only (far zoomed out). */
export function drawBlock(ctx: CanvasRenderingContext2D, n: LogicNode, show: BlockShow, look: Look, detail: boolean): void {
  const { width, height } = blockSize(n);
  const x = n.x;
  const y = n.y;
  const type = BY_TYPE.get(n.type);
  const warned = show.warnings.length > 0;
  ctx.save();
  if (n.config?.disabled === true) ctx.globalAlpha = 0.35;

  if (n.type === COMMENT) {
    ctx.setLineDash([6, 4]);
    ctx.strokeStyle = show.selected ? look.selected : look.muted;
    ctx.lineWidth = show.selected ? 2 : 1;
    ctx.fillStyle = look.body;
    ctx.fillRect(x, y, width, height);
    ctx.strokeRect(x, y, width, height);
    if (detail) {
      ctx.setLineDash([]);
      ctx.font = `12px ${FONT}`;
      ctx.fillStyle = n.description ? look.text : look.muted;
      ctx.textBaseline = 'middle';
      const lines = wrap(ctx, n.description || show.commentPlaceholder, width - 16, 2);
      lines.forEach((l, i) => ctx.fillText(l, x + 8, y + height / 2 + (i - (lines.length - 1) / 2) * 15));
    }
    ctx.restore();
    return;
  }

  roundRect(ctx, x, y, width, height, 6);
  ctx.fillStyle = look.body;
  ctx.fill();
  if (!type) ctx.setLineDash([6, 4]);
  ctx.lineWidth = show.selected || warned ? 2 : 1;
  ctx.strokeStyle = show.selected ? look.selected : warned ? look.warn : look.border;
  ctx.stroke();
  ctx.setLineDash([]);

  // Header in the type's colour.
  ctx.beginPath();
  ctx.moveTo(x + 6, y);
  ctx.arcTo(x + width, y, x + width, y + HEADER_H, 6);
  ctx.lineTo(x + width, y + HEADER_H);
  ctx.lineTo(x, y + HEADER_H);
  ctx.arcTo(x, y, x + width, y, 6);
  ctx.closePath();
  ctx.fillStyle = type ? type.colour : look.warn;
  ctx.fill();

  if (!detail) {
    ctx.restore();
    return;
  }
  ctx.textBaseline = 'middle';
  ctx.font = `bold 12px ${FONT}`;
  ctx.fillStyle = '#ffffff';
  ctx.fillText(clip(ctx, (warned ? '⚠ ' : '') + (n.label ?? type?.caption ?? n.type), width - 12), x + 6, y + HEADER_H / 2);

  ctx.font = `11px ${FONT}`;
  const ins = inputsOf(n);
  const outs = outputsOf(n);
  ins.forEach((p, i) => {
    const py = y + HEADER_H + PIN_GAP * i + PIN_GAP / 2;
    ctx.beginPath();
    ctx.arc(x, py, PIN_R, 0, Math.PI * 2);
    ctx.fillStyle = look.pinIn;
    ctx.fill();
    ctx.fillStyle = look.muted;
    ctx.textAlign = 'left';
    const v = show.inValues[p];
    // Without a value beside it the name may take the room the value would.
    ctx.fillText(clip(ctx, p, v === undefined ? 70 : 40), x + 10, py);
    if (v !== undefined) {
      ctx.fillStyle = look.value;
      ctx.fillText(clip(ctx, v, 30), x + 52, py);
    }
  });
  outs.forEach((p, i) => {
    const py = y + HEADER_H + PIN_GAP * i + PIN_GAP / 2;
    ctx.beginPath();
    ctx.arc(x + BLOCK_W, py, PIN_R, 0, Math.PI * 2);
    ctx.fillStyle = look.pinOut;
    ctx.fill();
    ctx.fillStyle = look.muted;
    ctx.textAlign = 'right';
    ctx.fillText(clip(ctx, p, 44), x + BLOCK_W - 10, py);
    const v = show.outValues[p];
    if (v !== undefined) {
      ctx.fillStyle = look.value;
      ctx.font = `bold 11px ${FONT}`;
      ctx.fillText(clip(ctx, v, 40), x + BLOCK_W - 58, py);
      ctx.font = `11px ${FONT}`;
    }
  });
  ctx.textAlign = 'left';
  if (!type) {
    ctx.fillStyle = look.warn;
    ctx.fillText(clip(ctx, n.type, width - 12), x + 6, y + HEADER_H + 14);
  }
  let line = y + height + 12;
  if (n.description) {
    ctx.fillStyle = look.muted;
    ctx.fillText(clip(ctx, n.description, width), x, line);
    line += 15;
  }
  if (show.below) {
    ctx.fillStyle = look.muted;
    ctx.fillText(clip(ctx, show.below, width + 40), x, line);
    line += 15;
  }
  ctx.fillStyle = look.warn;
  for (const w of show.warnText) {
    ctx.fillText(w, x, line);
    line += 15;
  }
  ctx.restore();
}

/** The area a block's drawing covers, with the lines under it. */
export function blockBounds(n: LogicNode): Rect {
  const { width, height } = blockSize(n);
  return { x: n.x - PIN_R, y: n.y, width: width + 2 * PIN_R + 200, height: height + 60 };
}

export function drawWires(
  ctx: CanvasRenderingContext2D,
  wires: readonly LogicWire[],
  nodes: NodeIndex,
  view: Rect,
  look: Look,
  o: { selected: string | null; live: boolean; dashOffset: number; lineWidth: number },
): void {
  ctx.save();
  ctx.lineWidth = o.lineWidth;
  ctx.strokeStyle = o.live ? look.live : look.wire;
  if (o.live) {
    ctx.setLineDash([8, 8]);
    ctx.lineDashOffset = -o.dashOffset;
  }
  ctx.beginPath();
  let selected: number[] | null = null;
  for (const w of wires) {
    const pts = wirePoints(w, nodes);
    if (!pts) continue;
    if (w.id === o.selected) selected = pts;
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (let i = 0; i < pts.length; i += 2) {
      x0 = Math.min(x0, pts[i]);
      x1 = Math.max(x1, pts[i]);
      y0 = Math.min(y0, pts[i + 1]);
      y1 = Math.max(y1, pts[i + 1]);
    }
    if (!intersects(view, { x: x0, y: y0, width: x1 - x0, height: y1 - y0 })) continue;
    ctx.moveTo(pts[0], pts[1]);
    for (let i = 2; i < pts.length; i += 2) ctx.lineTo(pts[i], pts[i + 1]);
  }
  ctx.stroke();
  if (selected) {
    ctx.setLineDash([]);
    ctx.lineWidth = o.lineWidth * 2;
    ctx.strokeStyle = look.selected;
    ctx.beginPath();
    ctx.moveTo(selected[0], selected[1]);
    for (let i = 2; i < selected.length; i += 2) ctx.lineTo(selected[i], selected[i + 1]);
    ctx.stroke();
  }
  ctx.restore();
}
