// Benchmark page: a logic sheet of 2,000 blocks and 3,000 wires with every
// block's outputs changing on every update. `?side=subject` draws it with the
// designer's canvas and its live-value path (engine outputs → what each
// block shows → redraw); `?side=baseline` draws the same layout as plain
// react-konva shapes of the same count (a rectangle and a value text per
// block, a line per wire). The runner (logic.mjs) drives both through
// window.__bench: a view change (pan or zoom) or a values update, each
// resolved once the frame that draws it is done.
import { useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import Konva from 'konva';
import { Layer, Line, Rect, Stage, Text } from 'react-konva';
import { PALETTE } from '../src/views/logic/catalogue';
import { useDesignerStore } from '../src/views/logic/designerStore';
import { inputsOf, outputsOf, pinPoint, wirePoints, indexNodes, type View } from '../src/views/logic/geometry';
import { blockShows, useStableShows, type Outputs } from '../src/views/logic/live';
import { LogicCanvas } from '../src/views/logic/LogicCanvas';
import type { LogicNode, LogicWire, Sheet } from '../src/views/logic/sheet';

const q = new URLSearchParams(location.search);
const SIDE = q.get('side') === 'baseline' ? 'baseline' : 'subject';

const BLOCKS = 2000;
const WIRES = 3000;
const COLS = 50;
const CELL = { width: 240, height: 170 };
const AREA = { width: 1600, height: 900 };

// Types with inputs and outputs, so every block can be wired both ways.
const TYPES = PALETTE.filter((b) => b.runs && b.inputs.length > 0 && b.outputs.length > 0);

const nodes: LogicNode[] = Array.from({ length: BLOCKS }, (_, i) => {
  const t = TYPES[i % TYPES.length];
  return { id: `b${i}`, type: t.type, x: (i % COLS) * CELL.width, y: Math.floor(i / COLS) * CELL.height, label: `${t.caption} ${i}`, config: {} };
});
// Each wire runs from a block to one in the next column (same or next row), into a free input.
const wires: LogicWire[] = [];
const used = new Set<string>();
for (let k = 0; wires.length < WIRES; k++) {
  const i = k % BLOCKS;
  const col = i % COLS;
  if (col === COLS - 1) continue;
  const j = i + 1 + (k >= BLOCKS ? COLS : 0);
  if (j >= BLOCKS) continue;
  const to = nodes[j];
  const pin = inputsOf(to).find((p) => !used.has(`${to.id}.${p}`));
  if (!pin) continue;
  used.add(`${to.id}.${pin}`);
  wires.push({ id: `w${wires.length}`, fromNode: nodes[i].id, fromPin: outputsOf(nodes[i])[0], toNode: to.id, toPin: pin });
}
const sheet: Sheet = { nodes, connections: wires };

/** The outputs of update `step`: every pin of every block moves. */
function outputsAt(step: number): Outputs {
  const out: Record<string, Record<string, number>> = {};
  nodes.forEach((n, i) => {
    const pins: Record<string, number> = {};
    outputsOf(n).forEach((p, k) => (pins[p] = ((i * 37 + k * 13 + step * 11) % 1000) / 10));
    out[n.id] = pins;
  });
  return out;
}

let setOutputs: (o: Outputs) => void = () => undefined;
let setBaseView: (v: View) => void = () => undefined;

const NONE = new Map<string, readonly never[]>();
const TEXTS = { tag: (s: string) => `🏷 ${s}`, constant: (v: string) => `🔢 Value: ${v}`, warn: { cycle: '', unknownType: '', notRun: '', unreadPin: '' }, comment: '' };

function Subject() {
  const [outputs, set] = useState<Outputs>({});
  setOutputs = set;
  const view = useDesignerStore((s) => s.view);
  const selected = useDesignerStore((s) => s.selected);
  const raw = useMemo(
    () => blockShows(sheet, { live: true, outputs, tagName: () => null, tagValue: () => undefined, warnings: NONE, selected, texts: TEXTS }),
    [outputs, selected],
  );
  const shows = useStableShows(raw);
  return <LogicCanvas sheet={sheet} view={view} shows={shows} selectedWire={null} live dark edit={false} />;
}

const index = indexNodes(sheet);
const wirePts = wires.map((w) => wirePoints(w, index)!);

function Baseline() {
  const [outputs, set] = useState<Outputs>({});
  const [view, setView] = useState<View>({ scale: 1, x: 0, y: 0 });
  setOutputs = set;
  setBaseView = setView;
  return (
    <Stage width={AREA.width} height={AREA.height} x={view.x} y={view.y} scaleX={view.scale} scaleY={view.scale}>
      <Layer listening={false}>
        {wirePts.map((pts, i) => (
          <Line key={i} points={pts} stroke="#22c55e" strokeWidth={2} dash={[8, 8]} listening={false} perfectDrawEnabled={false} />
        ))}
      </Layer>
      <Layer listening={false}>
        {nodes.map((n) => {
          const p = pinPoint(n, 'out', outputsOf(n)[0]);
          const v = outputs[n.id]?.[outputsOf(n)[0]];
          return [
            <Rect key={`r${n.id}`} x={n.x} y={n.y} width={160} height={p.y - n.y + 20} fill="#1e293b" stroke="#475569" cornerRadius={6} listening={false} perfectDrawEnabled={false} />,
            <Text key={`t${n.id}`} x={n.x + 90} y={p.y - 6} text={v === undefined || v === null ? '' : String(Math.round(v * 100) / 100)} fill="#4ade80" fontSize={11} listening={false} perfectDrawEnabled={false} />,
          ];
        })}
      </Layer>
    </Stage>
  );
}

// Every draw the page asks for goes through Layer.batchDraw; the bench waits
// for the first one after a change of a layer holding blocks (the subject's
// wire layer is also drawn by the dash animation on every frame).
let onDrawRequest: (() => void) | null = null;
const batchDraw = Konva.Layer.prototype.batchDraw;
Konva.Layer.prototype.batchDraw = function (this: Konva.Layer) {
  const kids = (this as unknown as { children?: Konva.Node[] }).children;
  if (SIDE === 'subject' && !kids?.some((c) => c.hasName('block'))) return batchDraw.call(this);
  const f = onDrawRequest;
  onDrawRequest = null;
  f?.();
  return batchDraw.call(this);
};

const box = document.getElementById('root')!;
box.style.cssText = `width:${AREA.width}px;height:${AREA.height}px;position:relative`;
flushSync(() => createRoot(box).render(SIDE === 'subject' ? <Subject /> : <Baseline />));

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/** Makes a change and resolves once the frame that draws it is done. */
async function drawn(change: () => void): Promise<{ drawn: boolean }> {
  const asked = new Promise<boolean>((r) => (onDrawRequest = () => r(true)));
  change();
  const ok = await Promise.race([asked, sleep(1000).then(() => false)]);
  onDrawRequest = null;
  if (ok) {
    await frame();
    await sleep(0);
  }
  return { drawn: ok };
}

/** The view of pan/zoom step `k`: a slow zoom between 0.5 and 1.3 while panning across the sheet. */
function viewAt(k: number): View {
  const scale = 0.9 + 0.4 * Math.sin(k / 7);
  return { scale, x: -((k * 37) % 6000) * scale, y: -((k * 23) % 3500) * scale };
}

(window as unknown as { __bench: unknown }).__bench = {
  side: SIDE,
  blocks: nodes.length,
  wires: wires.length,
  shapes: () => Konva.stages.reduce((n, s) => n + s.find('Shape').length, 0),
  update: (step: number) => drawn(() => setOutputs(outputsAt(step))),
  view: (k: number) => drawn(() => (SIDE === 'subject' ? useDesignerStore.getState().setView(viewAt(k)) : setBaseView(viewAt(k)))),
};
