// Diagnostic page of the equipment drawings, driven by drawings.mjs.
// `?mode=cost`: the equipment benchmark's page with each type's share of an
// update timed (its drawer, the still-part learning, the painter, the Konva
// scene draw of its components) and its Konva nodes counted.
// `?mode=shots&dark=0|1`: every drawn type of the equipment groups once, all
// its roles bound, shown in a fixed series of states at a fixed clock, so
// that screenshots of two versions can be compared pixel by pixel.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import Konva from 'konva';
import { PageCanvas } from '../src/canvas/PageCanvas';
import { Painter } from '../src/canvas/painter';
import { useTagStore } from '../src/live/tagStore';
import type { LiveUpdate } from '../src/live/tagValues';
import type { Page, PageComponent } from '../src/pages/model';
import { AREA, bound, components as benchComponents, drawn, page as benchPage, STATE_ROLES, updatesAt } from './equipmentLayout';
import '../src/views/graphic/graphic.css';

const q = new URLSearchParams(location.search);
const MODE = q.get('mode') === 'shots' ? 'shots' : 'cost';
const DARK = q.get('dark') !== '0';

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

// The clock the drawings turn by: frozen for screenshots.
let clock = 1_000_000;
if (MODE === 'shots') Date.now = () => clock;

// Shots: one cell per type, every role bound.
const SHOT_COLS = 8;
const SHOT_CELL = { width: 240, height: 200 };
const FAULT_ROLES = new Set(['alarm', 'ocr', 'ovgr']);
interface ShotTag {
  id: string;
  role: string;
}
const shotTags: ShotTag[] = [];
const shotComponents: PageComponent[] = drawn.map((d, i) => {
  const base: PageComponent = { id: `t${i}`, type: d.type, x: 0, y: 0, tags: {} };
  const [w0, h0] = d.size;
  const s = Math.min(1, (SHOT_CELL.width - 20) / w0, (SHOT_CELL.height - 20) / h0);
  const width = Math.round(w0 * s);
  const height = Math.round(h0 * s);
  const tags: Record<string, string> = {};
  for (const role of d.roles(base)) {
    const id = `T${i}_${role}`;
    tags[role] = id;
    shotTags.push({ id, role });
  }
  const x = (i % SHOT_COLS) * SHOT_CELL.width + (SHOT_CELL.width - width) / 2;
  const y = Math.floor(i / SHOT_COLS) * SHOT_CELL.height + (SHOT_CELL.height - height) / 2;
  return { ...base, ...d.place(width, height), x, y, width, height, tags, label: d.type, showLabel: false };
});
const SHOT_AREA = { width: SHOT_COLS * SHOT_CELL.width, height: Math.ceil(drawn.length / SHOT_COLS) * SHOT_CELL.height };
const shotPage: Page = { id: 'shots', name: 'shots', canvasSettings: { width: SHOT_AREA.width, height: SHOT_AREA.height }, components: shotComponents };

/** The states shown in turn: run state, fault state, the measurements, the clock. */
const SHOT_STATES = [
  { on: 0, fault: 0, value: 0 },
  { on: 1, fault: 0, value: 50 },
  { on: 1, fault: 1, value: 87.5 },
  { on: 0, fault: 1, value: 12.3 },
  { on: 1, fault: 0, value: 100 },
  { on: 0, fault: 0, value: 33.3 },
];
function shotValues(s: number): LiveUpdate[] {
  const st = SHOT_STATES[s];
  return shotTags.map((t) => ({ key: t.id, value: FAULT_ROLES.has(t.role) ? st.fault : STATE_ROLES.has(t.role) ? st.on : st.value }));
}

const tagsOf = MODE === 'shots' ? shotTags.map((t) => t.id) : bound.map((b) => b.id);
useTagStore.getState().polled({ MODBUS: Object.fromEntries(tagsOf.map((id) => [id, { id, value: 0, type: 'MODBUS', address: '40001' }])) });

// Cost: each type's share, summed over the updates measured.
interface Cost {
  draw: number;
  still: number;
  paint: number;
  paints: number;
  scene: number;
  scenes: number;
}
const costs = new Map<string, Cost>();
const costOf = (type: string) => {
  let c = costs.get(type);
  if (!c) costs.set(type, (c = { draw: 0, still: 0, paint: 0, paints: 0, scene: 0, scenes: 0 }));
  return c;
};
let drawEnd = 0;
let drawType = '';
if (MODE === 'cost') {
  for (const d of drawn) {
    const draw = d.draw;
    const type = d.type;
    (d as { draw: typeof draw }).draw = (c, w, h, ctx) => {
      const t0 = performance.now();
      const out = draw(c, w, h, ctx);
      drawEnd = performance.now();
      drawType = type;
      costOf(type).draw += drawEnd - t0;
      return out;
    };
  }
  const paint = Painter.prototype.paint;
  Painter.prototype.paint = function (this: Painter, drawing, ratio) {
    const t0 = performance.now();
    const out = paint.call(this, drawing, ratio);
    // The component painted, whose drawer may not have run: a drawing of late given again is painted without one.
    const holder = (this as unknown as { holder: Konva.Group }).holder;
    const type = (holder.findAncestor('.component')?.getAttr('compType') as string | undefined) ?? drawType;
    const c = costOf(type);
    // The learning ran from the drawer's end to the paint where the drawer ran for this paint.
    if (drawEnd > 0 && drawType === type) c.still += t0 - drawEnd;
    drawEnd = 0;
    c.paint += performance.now() - t0;
    c.paints++;
    return out;
  };
  const drawScene = Konva.Group.prototype.drawScene;
  Konva.Group.prototype.drawScene = function (this: Konva.Group, ...args: Parameters<Konva.Group['drawScene']>) {
    if (this.attrs.name !== 'component') return drawScene.apply(this, args);
    const t0 = performance.now();
    const out = drawScene.apply(this, args);
    const c = costOf(this.attrs.compType as string);
    c.scene += performance.now() - t0;
    c.scenes++;
    return out;
  };
}

/** Konva nodes under each component, by type: all, shapes, kept bitmaps, groups. */
function nodesByType(): Record<string, { nodes: number; shapes: number; bitmaps: number; groups: number; n: number }> {
  const out: Record<string, { nodes: number; shapes: number; bitmaps: number; groups: number; n: number }> = {};
  for (const stage of Konva.stages)
    for (const g of stage.find('.component')) {
      const type = g.getAttr('compType') as string;
      const o = (out[type] ??= { nodes: 0, shapes: 0, bitmaps: 0, groups: 0, n: 0 });
      o.n++;
      // What a frame draws: a kept bitmap stands for its children.
      const walk = (n: Konva.Node) => {
        o.nodes++;
        if (n.isCached()) return void o.bitmaps++;
        if (n instanceof Konva.Container) {
          o.groups++;
          (n.getChildren() as Konva.Node[]).forEach(walk);
        } else if (n.name() !== 'hit-box') o.shapes++;
      };
      ((g as Konva.Container).getChildren() as Konva.Node[]).forEach(walk);
    }
  return out;
}

const box = document.getElementById('root')!;
box.className = 'page-area';
const area = MODE === 'shots' ? SHOT_AREA : AREA;
box.style.cssText = `width:${area.width}px;height:${area.height}px`;
flushSync(() => createRoot(box).render(<PageCanvas page={MODE === 'shots' ? shotPage : benchPage} pages={[MODE === 'shots' ? shotPage : benchPage]} monitoring dark={DARK} refreshMs={0} />));

(window as unknown as { __diag: unknown }).__diag = {
  types: drawn.map((d) => d.type),
  counts: Object.fromEntries(drawn.map((d) => [d.type, benchComponents.filter((c) => c.type === d.type).length])),
  cell: SHOT_CELL,
  cols: SHOT_COLS,
  states: SHOT_STATES.length,
  /** Runs `warmup` updates, then `count` measured ones `period` ms apart; answers the costs by type and the node counts. */
  async cost(warmup: number, count: number, period: number) {
    for (let k = 0; k < warmup + count; k++) {
      if (k === warmup) costs.clear();
      useTagStore.getState().live(updatesAt(k));
      await sleep(period);
    }
    return { costs: Object.fromEntries(costs), nodes: nodesByType(), updates: count };
  },
  /** Shows state `s` at its clock and answers once it is drawn. */
  async show(s: number) {
    clock = 1_000_000 + s * 1234;
    useTagStore.getState().live(shotValues(s));
    await sleep(350);
    await frame();
    await frame();
  },
};
