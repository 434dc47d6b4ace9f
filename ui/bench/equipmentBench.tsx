// Benchmark page: a plant page of 300 equipment components, two bound tags
// each, all 600 values changing on every update. `?side=subject` draws it
// with the page canvas and the components' own drawings; `?side=baseline`
// draws the same layout as plain react-konva rectangles coloured by the same
// two tags. Both read the live tag store through the canvas's own snapshot
// hook, so the store work and the path to a render are the same on both
// sides. The runner (equipment.mjs) drives it through window.__bench.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import Konva from 'konva';
import { Layer, Rect, Stage } from 'react-konva';
import { PageCanvas } from '../src/canvas/PageCanvas';
import { fitScale } from '../src/canvas/fitScale';
import { useLiveSnapshot } from '../src/canvas/liveValues';
import { useTagStore } from '../src/live/tagStore';
import { isOnValue } from '../src/pages/values';
import { num } from '../src/pages/model';
import { AREA, bound, CANVAS, components, drawn, page, updatesAt } from './equipmentLayout';
// The page canvas fills its area as it does in the graphic view.
import '../src/views/graphic/graphic.css';

const q = new URLSearchParams(location.search);
const SIDE = q.get('side') === 'baseline' ? 'baseline' : 'subject';

// Seed the store with a tag map, as the poll gives one before the live stream.
useTagStore.getState().polled({ MODBUS: Object.fromEntries(bound.map((b) => [b.id, { id: b.id, value: 0, type: 'MODBUS', address: '40001' }])) });

function Baseline() {
  const snap = useLiveSnapshot(true, 0);
  const scale = fitScale(AREA, CANVAS).scale;
  const v = snap.values;
  return (
    <Stage width={CANVAS.width * scale} height={CANVAS.height * scale} scaleX={scale} scaleY={scale}>
      <Layer>
        <Rect width={CANVAS.width} height={CANVAS.height} fill="#1e293b" />
        {components.map((c) => {
          const [a, b] = Object.values(c.tags ?? {}) as string[];
          return (
            <Rect
              key={c.id}
              x={c.x}
              y={c.y}
              width={c.width}
              height={c.height}
              fill={isOnValue(v[a]) ? '#22c55e' : '#64748b'}
              stroke={(num(v[b]) ?? 0) > 50 ? '#f59e0b' : '#cbd5e1'}
              strokeWidth={2}
            />
          );
        })}
      </Layer>
    </Stage>
  );
}

// Every draw the page asks for goes through Layer.batchDraw; the bench waits for the first one after an update.
let onDrawRequest: (() => void) | null = null;
const batchDraw = Konva.Layer.prototype.batchDraw;
Konva.Layer.prototype.batchDraw = function (this: Konva.Layer) {
  const f = onDrawRequest;
  onDrawRequest = null;
  f?.();
  return batchDraw.call(this);
};

const box = document.getElementById('root')!;
box.className = 'page-area';
box.style.cssText = `width:${AREA.width}px;height:${AREA.height}px`;
flushSync(() => createRoot(box).render(SIDE === 'subject' ? <PageCanvas page={page} pages={[page]} monitoring refreshMs={0} /> : <Baseline />));

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/**
 * One update through the store, resolved once the frame that draws it is
 * done: after the snapshot's timer (timers of equal delay run in order), at
 * the first draw asked for since, after that draw's animation frame and the
 * rendering work of that frame.
 */
async function update(step: number): Promise<{ drawn: boolean }> {
  useTagStore.getState().live(updatesAt(step));
  await sleep(0);
  const asked = new Promise<boolean>((r) => (onDrawRequest = () => r(true)));
  const drawnNow = await Promise.race([asked, sleep(1000).then(() => false)]);
  onDrawRequest = null;
  if (drawnNow) {
    await frame();
    await sleep(0);
  }
  return { drawn: drawnNow };
}

let soakTimer: ReturnType<typeof setInterval> | null = null;

(window as unknown as { __bench: unknown }).__bench = {
  side: SIDE,
  components: components.length,
  tags: bound.length,
  mix: Object.entries(components.reduce<Record<string, number>>((m, c) => ((m[c.type] = (m[c.type] ?? 0) + 1), m), {})),
  groups: [...new Set(drawn.map((d) => d.palette?.group))],
  shapes: () => Konva.stages.reduce((n, s) => n + s.find('Shape').length, 0),
  /** For diagnostics that time Konva's own work (equipmentProfile.mjs). */
  Konva,
  update,
  /** Updates every `period` ms from `step` on, with no waiting, until stopped. */
  soak(step: number, period: number) {
    let k = step;
    soakTimer = setInterval(() => useTagStore.getState().live(updatesAt(k++)), period);
  },
  stopSoak() {
    if (soakTimer) clearInterval(soakTimer);
  },
  heap(): number | null {
    (window as unknown as { gc?: () => void }).gc?.();
    const mem = (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory;
    return mem ? mem.usedJSHeapSize : null;
  },
};
