// The overview map: every block within the sheet's extent and the visible
// area; pressing or dragging in it centres the view on that point.
import { useEffect, useRef } from 'react';
import { blockRect, centreOn, overviewExtent, visibleRect, type View } from './geometry';
import type { Sheet } from './sheet';
import type { Look } from './draw';

const W = 200;
const H = 150;

export function OverviewMap(p: { sheet: Sheet; view: View; area: { width: number; height: number }; look: Look; label: string; onView: (v: View) => void }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const ext = overviewExtent(p.sheet);
  const k = Math.min(W / ext.width, H / ext.height);
  useEffect(() => {
    const ctx = ref.current?.getContext('2d');
    if (!ctx) return;
    ctx.clearRect(0, 0, W, H);
    ctx.fillStyle = p.look.muted;
    for (const n of p.sheet.nodes) {
      const r = blockRect(n);
      ctx.fillRect((r.x - ext.x) * k, (r.y - ext.y) * k, Math.max(1, r.width * k), Math.max(1, r.height * k));
    }
    const v = visibleRect(p.view, p.area);
    ctx.strokeStyle = p.look.selected;
    ctx.lineWidth = 1.5;
    ctx.strokeRect((v.x - ext.x) * k, (v.y - ext.y) * k, v.width * k, v.height * k);
  });
  const go = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    p.onView(centreOn(p.view, { x: ext.x + (e.clientX - r.left) / k, y: ext.y + (e.clientY - r.top) / k }, p.area));
  };
  return (
    <canvas
      ref={ref}
      className="ws-overview"
      width={W}
      height={H}
      aria-label={p.label}
      onPointerDown={(e) => {
        e.currentTarget.setPointerCapture(e.pointerId);
        go(e);
      }}
      onPointerMove={(e) => {
        if (e.buttons & 1) go(e);
      }}
    />
  );
}
