// Benchmark page: a monitoring page of 277 components, 200 of them bound to
// tags, under a snapshot of N tags every period. Each update goes through the
// live tag store and the page canvas (the subject: React render plus the
// Konva draw it causes), alternating with the baseline (the same 277 shapes
// as plain Konva nodes whose 200 texts and fills are set by hand before one
// draw). Results go to window.__benchResult.
import { Profiler } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import Konva from 'konva';
import { PageCanvas } from '../src/canvas/PageCanvas';
import { useTagStore } from '../src/live/tagStore';
import type { Page, PageComponent } from '../src/pages/model';
// The page canvas fills its area as it does in the graphic view; without it the
// area has no height and the page is drawn at the smallest scale.
import '../src/views/graphic/graphic.css';

const q = new URLSearchParams(location.search);
const TAGS = Number(q.get('tags') ?? 5000);
const PERIOD = Number(q.get('period') ?? 500);
const SECONDS = Number(q.get('seconds') ?? 20);
const COMPONENTS = 277;
const BOUND = 200;
const ids = Array.from({ length: TAGS }, (_, i) => `T${i}`);

const KINDS = ['ValueBox', 'Lamp', 'ToggleSwitch', 'PipeH'] as const;
const components: PageComponent[] = Array.from({ length: COMPONENTS }, (_, i) => {
  const x = 20 + (i % 20) * 94;
  const y = 20 + Math.floor(i / 20) * 74;
  if (i >= BOUND) return { id: `c${i}`, type: i % 2 ? 'ShapeRect' : 'Text', x, y, width: 80, height: 50, text: `T${i}`, tags: {} };
  const type = KINDS[i % KINDS.length];
  const role = type === 'ValueBox' ? 'val' : type === 'ToggleSwitch' ? 'action' : 'sts';
  return { id: `c${i}`, type, x, y, width: 80, height: 50, tags: { [role]: ids[i] }, style: type === 'ValueBox' ? { fontSize: 18 } : {} };
});
const page: Page = { id: 'bench', name: 'bench', components };

function snapshot(step: number): Record<string, number> {
  const v: Record<string, number> = {};
  for (let i = 0; i < TAGS; i++) v[ids[i]] = (i * 7 + step) % 2 === 0 ? (i * 13 + step) % 100 : 0;
  return v;
}

let renderMs = 0;
const subjectBox = document.createElement('div');
subjectBox.className = 'page-area';
subjectBox.style.cssText = 'width:1920px;height:1080px';
const baseBox = document.createElement('div');
document.body.append(subjectBox, baseBox);
flushSync(() =>
  createRoot(subjectBox).render(
    <Profiler id="page" onRender={(_id, _phase, actual) => (renderMs += actual)}>
      <PageCanvas page={page} pages={[page]} monitoring refreshMs={0} />
    </Profiler>,
  ),
);

// Baseline: the same shapes straight in Konva.
const stage = new Konva.Stage({ container: baseBox, width: 1920, height: 1080 });
const layer = new Konva.Layer();
stage.add(layer);
const texts: Konva.Text[] = [];
const fills: Konva.Rect[] = [];
for (const c of components) {
  const g = new Konva.Group({ x: c.x, y: c.y });
  const r = new Konva.Rect({ width: 80, height: 50, fill: '#334155', stroke: '#94a3b8' });
  const t = new Konva.Text({ width: 80, height: 50, text: '', fill: '#10b981', align: 'center', verticalAlign: 'middle' });
  g.add(r, t);
  layer.add(g);
  if (texts.length < BOUND) {
    texts.push(t);
    fills.push(r);
  }
}
layer.draw();

const subjectLayers = () => Konva.stages.filter((s) => s !== stage).flatMap((s) => s.getLayers());

/** Resolves after the next draw of any of the layers, with the time the draws took. */
function nextDraws(layers: Konva.Layer[]): Promise<{ end: number; drawMs: number }> {
  return new Promise((resolve) => {
    let drawMs = 0;
    let began = 0;
    const before = () => (began = performance.now());
    const after = () => (drawMs += performance.now() - began);
    for (const l of layers) {
      l.on('beforeDraw.bench', before);
      l.on('draw.bench', after);
    }
    // Draws are batched into the next animation frame; the frame after it has them all.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        for (const l of layers) l.off('.bench');
        resolve({ end: performance.now(), drawMs });
      }),
    );
  });
}

async function runSubject(values: Record<string, number>): Promise<{ frame: number; main: number }> {
  renderMs = 0;
  const t0 = performance.now();
  const draws = nextDraws(subjectLayers());
  const s0 = performance.now();
  useTagStore.getState().cached(values);
  const storeMs = performance.now() - s0;
  const d = await draws;
  return { frame: d.end - t0, main: storeMs + renderMs + d.drawMs };
}

async function runBaseline(values: Record<string, number>): Promise<{ frame: number; main: number }> {
  const t0 = performance.now();
  const draws = nextDraws([layer]);
  const s0 = performance.now();
  for (let i = 0; i < BOUND; i++) {
    const v = values[ids[i]];
    texts[i].text(v.toFixed(1));
    fills[i].fill(v > 0 ? '#22c55e' : '#64748b');
  }
  layer.batchDraw();
  const setMs = performance.now() - s0;
  const d = await draws;
  return { frame: d.end - t0, main: setMs + d.drawMs };
}

const pct = (a: number[], p: number) => {
  const s = [...a].sort((x, y) => x - y);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

async function main() {
  const sf: number[] = [];
  const sm: number[] = [];
  const bf: number[] = [];
  const bm: number[] = [];
  const ratios: number[] = [];
  const end = performance.now() + SECONDS * 1000;
  for (let step = 0; performance.now() < end; step++) {
    const values = snapshot(step);
    let s: { frame: number; main: number };
    let b: { frame: number; main: number };
    if (step % 2 === 0) {
      s = await runSubject(values);
      b = await runBaseline(values);
    } else {
      b = await runBaseline(values);
      s = await runSubject(values);
    }
    if (step > 2) {
      sf.push(s.frame);
      sm.push(s.main);
      bf.push(b.frame);
      bm.push(b.main);
      ratios.push(s.main / Math.max(b.main, 0.001));
    }
    await new Promise((r) => setTimeout(r, PERIOD));
  }
  const mem = (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory;
  (window as unknown as { __benchResult: unknown }).__benchResult = {
    tags: TAGS,
    components: COMPONENTS,
    boundTags: BOUND,
    updates: sf.length,
    subject: { frameMs: { p50: pct(sf, 50), p95: pct(sf, 95) }, mainThreadMs: { p50: pct(sm, 50), p95: pct(sm, 95) } },
    baseline: { frameMs: { p50: pct(bf, 50), p95: pct(bf, 95) }, mainThreadMs: { p50: pct(bm, 50), p95: pct(bm, 95) } },
    mainThreadRatio: { min: Math.min(...ratios), median: pct(ratios, 50), max: Math.max(...ratios) },
    heapMB: mem ? mem.usedJSHeapSize / 1048576 : null,
  };
}
void main();
