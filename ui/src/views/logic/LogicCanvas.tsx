// The sheet on a Konva stage: blocks, wires and the live values, with the
// editing gestures (select, band, move, wire, pan, zoom, drop from the
// palette). Shapes do not listen; what the pointer is over is found with the
// same geometry the drawing uses.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { Layer, Line, Rect, Shape, Stage } from 'react-konva';
import Konva from 'konva';
import type { KonvaEventObject } from 'konva/lib/Node';
import { commitPreview, useDesignerStore } from './designerStore';
import { blockBounds, drawBlock, drawWires, LOOKS, type BlockShow, type Look } from './draw';
import { GRID, band, blockAt, blockRect, blocksIn, indexNodes, intersects, pinAt, pinPoint, toSheet, visibleRect, wireAt, WIRE_TOLERANCE, zoomAbout, type PinRef, type Point, type Rect as Box, type View } from './geometry';
import { useElementSize } from '../../canvas/useElementSize';
import './logic.css';
import { connect, deleteWire, moveBlocks, newWireId, REAL_IDS, wireBetween, type LogicNode, type Sheet } from './sheet';

export const WHEEL_ZOOM = { factor: 1.05, min: 0.2, max: 2 };
/** Below this scale blocks are drawn as boxes without text. */
const DETAIL_SCALE = 0.45;
export const DRAG_TYPE = 'application/x-ombrel-logic-block';

interface Cull {
  rect: Box;
}

const BlockShape = memo(
  function BlockShape(p: { node: LogicNode; show: BlockShow; look: Look; detail: boolean; cull: Cull }) {
    const { node, show, look, detail, cull } = p;
    return (
      <Shape
        id={node.id}
        name="block"
        listening={false}
        perfectDrawEnabled={false}
        box={blockRect(node)}
        shownInputs={show.inValues}
        shownOutputs={show.outValues}
        shownBelow={show.below}
        warnings={show.warnings}
        sceneFunc={(ctx) => {
          if (!intersects(cull.rect, blockBounds(node))) return;
          drawBlock((ctx as unknown as { _context: CanvasRenderingContext2D })._context, node, show, look, detail);
        }}
      />
    );
  },
  (a, b) => a.node === b.node && a.look === b.look && a.detail === b.detail && a.show === b.show,
);

type Gesture =
  | { kind: 'pan'; button: number; start: Point; view: View; moved: boolean; target: Point }
  | { kind: 'drag'; start: Point; block: string; ids: ReadonlySet<string>; before: Sheet; moved: boolean }
  | { kind: 'wire'; from: PinRef; at: Point }
  | { kind: 'band'; start: Point; at: Point; base: ReadonlySet<string> };

export interface CanvasProps {
  sheet: Sheet;
  view: View;
  shows: ReadonlyMap<string, BlockShow>;
  selectedWire: string | null;
  live: boolean;
  dark: boolean;
  edit: boolean;
  onBlockMenu?: (id: string, client: Point) => void;
  onSettings?: (id: string) => void;
  onDrop?: (type: string, at: Point) => void;
  onArea?: (area: { width: number; height: number }) => void;
}

export function LogicCanvas(p: CanvasProps) {
  const { sheet, view, shows, live, edit } = p;
  const look = LOOKS[p.dark ? 'dark' : 'light'];
  const box = useRef<HTMLDivElement>(null);
  const area = useElementSize(box);
  const onArea = p.onArea;
  useEffect(() => {
    if (area) onArea?.(area);
  }, [area, onArea]);

  // The visible area, read by every shape when it draws.
  const cull = useRef<Cull>({ rect: { x: 0, y: 0, width: 0, height: 0 } }).current;
  cull.rect = visibleRect(view, area ?? { width: 0, height: 0 });
  const nodes = useMemo(() => indexNodes(sheet), [sheet]);

  const [gesture, setGesture] = useState<Gesture | null>(null);
  const g = useRef<Gesture | null>(null);
  const setG = (x: Gesture | null) => {
    g.current = x;
    setGesture(x);
  };

  // The moving dashes of live wires, not while the document is hidden.
  const wireLayer = useRef<Konva.Layer>(null);
  const dash = useRef(0);
  useEffect(() => {
    if (!live || !wireLayer.current) return;
    const anim = new Konva.Animation(() => {
      if (document.hidden) return false;
      dash.current += 0.5;
    }, wireLayer.current);
    anim.start();
    return () => {
      anim.stop();
    };
  }, [live]);

  const pointer = (e: KonvaEventObject<MouseEvent>): Point => {
    const st = e.target.getStage()!;
    const pos = st.getPointerPosition() ?? { x: 0, y: 0 };
    return pos;
  };

  const store = useDesignerStore.getState;
  const onDown = (e: KonvaEventObject<MouseEvent>) => {
    const screen = pointer(e);
    const at = toSheet(view, screen);
    const button = e.evt.button;
    if (button === 1 || button === 2) {
      e.evt.preventDefault();
      setG({ kind: 'pan', button, start: screen, view, moved: false, target: at });
      return;
    }
    if (button !== 0 || !edit) return;
    const s = store();
    const pin = pinAt(sheet, at);
    if (pin) {
      setG({ kind: 'wire', from: pin, at });
      return;
    }
    const block = blockAt(sheet, at);
    if (block) {
      const shift = e.evt.shiftKey;
      let sel = s.selected;
      if (shift) {
        const next = new Set(sel);
        if (next.has(block.id)) next.delete(block.id);
        else next.add(block.id);
        s.select(next);
        return;
      }
      if (!sel.has(block.id)) {
        sel = new Set([block.id]);
        s.select(sel);
      }
      setG({ kind: 'drag', start: at, block: block.id, ids: sel, before: sheet, moved: false });
      return;
    }
    const w = wireAt(sheet, at, WIRE_TOLERANCE / Math.min(1, view.scale));
    if (w) {
      s.selectWire(w);
      return;
    }
    const base = e.evt.shiftKey ? s.selected : new Set<string>();
    if (!e.evt.shiftKey) s.select(new Set());
    setG({ kind: 'band', start: at, at, base });
  };

  const onMove = (e: KonvaEventObject<MouseEvent>) => {
    const cur = g.current;
    if (!cur) return;
    const screen = pointer(e);
    const at = toSheet(view, screen);
    if (cur.kind === 'pan') {
      const dx = screen.x - cur.start.x;
      const dy = screen.y - cur.start.y;
      if (!cur.moved && Math.hypot(dx, dy) < 3) return;
      g.current = { ...cur, moved: true };
      store().setView({ scale: cur.view.scale, x: cur.view.x + dx, y: cur.view.y + dy });
    } else if (cur.kind === 'drag') {
      const dx = Math.round(at.x - cur.start.x);
      const dy = Math.round(at.y - cur.start.y);
      if (!cur.moved && Math.hypot(dx, dy) < 2) return;
      g.current = { ...cur, moved: true };
      store().preview(moveBlocks(cur.before, cur.ids, dx, dy));
    } else setG({ ...cur, at });
  };

  const onUp = (e: KonvaEventObject<MouseEvent>) => {
    const cur = g.current;
    setG(null);
    if (!cur) return;
    const s = store();
    const at = toSheet(view, pointer(e));
    if (cur.kind === 'pan') {
      if (cur.moved || !edit || cur.button !== 2) return;
      const block = blockAt(sheet, cur.target);
      if (block) p.onBlockMenu?.(block.id, { x: e.evt.clientX, y: e.evt.clientY });
      else {
        const w = wireAt(sheet, cur.target, WIRE_TOLERANCE / Math.min(1, view.scale));
        if (w) s.change(deleteWire(sheet, w));
      }
    } else if (cur.kind === 'drag') {
      // A press on a selected block may start moving the selection; a click without a move selects that block alone.
      if (cur.moved) commitPreview(cur.before);
      else if (cur.ids.size > 1) s.select(new Set([cur.block]));
    } else if (cur.kind === 'wire') {
      const to = pinAt(sheet, at);
      if (!to) return;
      const r = wireBetween(sheet, cur.from, to);
      if (r.ok) s.change(connect(sheet, r.from, r.to, newWireId(REAL_IDS)));
    } else if (cur.kind === 'band') {
      const ids = new Set(cur.base);
      for (const id of blocksIn(sheet, band(cur.start, at))) ids.add(id);
      if (ids.size > 0 || cur.base.size > 0) s.select(ids);
    }
  };

  const onWheel = (e: KonvaEventObject<WheelEvent>) => {
    e.evt.preventDefault();
    const f = e.evt.deltaY < 0 ? WHEEL_ZOOM.factor : 1 / WHEEL_ZOOM.factor;
    store().setView(zoomAbout(view, f, pointer(e as unknown as KonvaEventObject<MouseEvent>), WHEEL_ZOOM.min, WHEEL_ZOOM.max));
  };

  // The browser's double click, not the stage's: the stage counts any two
  // quick clicks as one, such as the end of one wire and the start of the next.
  const onDbl = (e: React.MouseEvent<HTMLDivElement>) => {
    if (!edit || e.button !== 0 || !box.current) return;
    const r = box.current.getBoundingClientRect();
    const block = blockAt(sheet, toSheet(view, { x: e.clientX - r.left, y: e.clientY - r.top }));
    if (block) p.onSettings?.(block.id);
  };

  const detail = view.scale >= DETAIL_SCALE;
  const drawnWire = gesture?.kind === 'wire' ? gesture : null;
  const wireStart = drawnWire ? (() => {
    const n = nodes.get(drawnWire.from.node);
    return n ? pinPoint(n, drawnWire.from.side, drawnWire.from.pin) : null;
  })() : null;
  const bandBox = gesture?.kind === 'band' ? band(gesture.start, gesture.at) : null;

  return (
    <div
      ref={box}
      className="ws-canvas"
      data-testid="logic-canvas"
      style={{ backgroundSize: `${GRID * view.scale}px ${GRID * view.scale}px`, backgroundPosition: `${view.x}px ${view.y}px` }}
      onContextMenu={(e) => e.preventDefault()}
      onDoubleClick={onDbl}
      onDragOver={(e) => {
        if (edit && e.dataTransfer.types.includes(DRAG_TYPE)) e.preventDefault();
      }}
      onDrop={(e) => {
        const type = e.dataTransfer.getData(DRAG_TYPE);
        if (!edit || !type || !box.current) return;
        e.preventDefault();
        const r = box.current.getBoundingClientRect();
        p.onDrop?.(type, toSheet(view, { x: e.clientX - r.left, y: e.clientY - r.top }));
      }}
    >
      {area && (
        <Stage
          width={area.width}
          height={area.height}
          x={view.x}
          y={view.y}
          scaleX={view.scale}
          scaleY={view.scale}
          onMouseDown={onDown}
          onMouseMove={onMove}
          onMouseUp={onUp}
          onMouseLeave={(e) => {
            if (g.current?.kind === 'pan' || g.current?.kind === 'band') onUp(e);
          }}
          onWheel={onWheel}
        >
          <Layer ref={wireLayer} listening={false}>
            <Shape
              name="wires"
              listening={false}
              perfectDrawEnabled={false}
              sceneFunc={(ctx) =>
                drawWires((ctx as unknown as { _context: CanvasRenderingContext2D })._context, sheet.connections, nodes, cull.rect, look, {
                  selected: p.selectedWire,
                  live,
                  dashOffset: dash.current,
                  lineWidth: 2,
                })
              }
            />
          </Layer>
          <Layer listening={false}>
            {sheet.nodes.map((n) => (
              <BlockShape key={n.id} node={n} show={shows.get(n.id)!} look={look} detail={detail} cull={cull} />
            ))}
          </Layer>
          <Layer listening={false}>
            {drawnWire && wireStart && <Line points={[wireStart.x, wireStart.y, drawnWire.at.x, drawnWire.at.y]} stroke={look.selected} strokeWidth={2} dash={[6, 4]} />}
            {bandBox && <Rect {...bandBox} stroke={look.selected} strokeWidth={1 / view.scale} dash={[4, 4]} fill="rgba(56,189,248,0.08)" />}
          </Layer>
        </Stage>
      )}
    </div>
  );
}
