// The page canvas: a fixed logical size scaled into its area, the grid, the
// components in drawing order, monitoring behaviour (values, conditions,
// animations, clicks) and, in the editor, selection, snapping drags and
// resizing.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Layer, Line, Rect, Shape, Stage, Transformer } from 'react-konva';
import type Konva from 'konva';
import { isLineLike } from '../components/catalog';
import { animates } from '../components/registry';
import { canvasSettingsOf, canvasSize, bindings, type Page, type PageComponent } from '../pages/model';
import { defaultActivePrefix, pageForChoice, prefixOptions, shownComponents, showsSelector } from '../pages/prefix';
import { snapDrag, snapLineDrag, type Guide } from '../pages/snap';
import { conditionEffect, findTag, isOn, valueBoxText } from '../pages/values';
import { conditionExempt, writesOnClick } from '../components/registry';
import { withGroups } from '../pages/editOps';
import { useAuthStore } from '../auth/authStore';
import { useT } from '../messages';
import { ComponentNode, type LivePaint, type NodeData } from './ComponentNode';
import { useControlStore } from './controlStore';
import { useElementSize } from './useElementSize';
import { controlOffered, learnGrant } from './controlWrite';
import { fitScale } from './fitScale';
import { hitOnce } from './hitOnce';
import { FullViewLayer, useFullView } from './FullView';
import { resolver, sourcesOf, useLiveSnapshot } from './liveValues';
import { isClickable, monitorClick, type ClickHooks } from './monitorClicks';

export interface EditHooks {
  selected: ReadonlySet<string>;
  onSelect: (ids: Set<string>) => void;
  /** New positions or sizes; `continuous` for drags. */
  onChange: (components: PageComponent[], continuous: boolean) => void;
  /** A click on empty canvas at a logical point. */
  onCanvasClick: (at: { x: number; y: number }) => void;
  onDropItem: (type: string, at: { x: number; y: number }) => void;
  /** The pointer's logical point over the canvas, null when it leaves (paste lands there). */
  onPointer?: (at: { x: number; y: number } | null) => void;
}

interface Props {
  page: Page;
  pages: readonly Page[];
  monitoring: boolean;
  dark?: boolean;
  edit?: EditHooks;
  clicks?: ClickHooks;
  /** How often live values are re-read (default once a second). */
  refreshMs?: number;
}

const MARGIN = 100;

export function PageCanvas(props: Props) {
  const { page, pages, monitoring, edit } = props;
  const t = useT();
  const dark = props.dark ?? true;
  const cs = canvasSettingsOf(page);
  const size = canvasSize(cs);
  const components = useMemo(() => shownComponents(page, pages), [page, pages]);

  const boxRef = useRef<HTMLDivElement>(null);
  // The stage mounts only once the area is measured (before the first paint):
  // a stage mounted at a guessed size is resized at once, and resizing its
  // canvases costs the first page tens of milliseconds.
  const area = useElementSize(boxRef);
  const fit = fitScale(area ?? { width: 800, height: 450 }, size);
  const scale = fit.scale;

  // The active prefix follows the page; the selector overrides it until the page changes.
  const [chosen, setChosen] = useState<string | null>(null);
  useEffect(() => setChosen(null), [page.id, cs.fixedPrefix, cs.basePrefix, cs.prefixOptions]);
  const active = chosen ?? defaultActivePrefix(cs);

  const snap = useLiveSnapshot(monitoring, props.refreshMs);
  const locks = useControlStore((s) => s.locks);
  const pending = useControlStore((s) => s.pending);
  // Control is offered only where the server grants it to this account.
  const user = useAuthStore((s) => s.user);
  useControlStore((s) => s.grant); // redraws when the grant is learnt
  useEffect(() => {
    if (monitoring) void learnGrant();
  }, [monitoring, user]);
  const offers = (c: PageComponent) => isClickable(c) && !(writesOnClick(c.type) && !controlOffered());

  const animated = monitoring && components.some((c) => animates(c));
  const [now, setNow] = useState(0);
  // Each tick waits for the last one to be committed: on a page whose tick
  // costs close to its period the clock slows down instead of taking the
  // whole main thread from values, clicks and drawing.
  useEffect(() => {
    if (!animated) return;
    const t = setTimeout(() => setNow(Date.now()), 100);
    return () => clearTimeout(t);
  }, [animated, now]);

  const r = useMemo(() => resolver(sourcesOf(snap, locks, Date.now()), String(cs.basePrefix ?? ''), active), [snap, locks, cs.basePrefix, active]);

  // What each component shows from its values; the animation clock is added
  // below, so that a tick of the clock re-reads nothing.
  const shown = useMemo(() => {
    const out: Array<{ c: PageComponent; data: NodeData }> = [];
    for (const c of components) {
      if (monitoring && (c.x > size.width + MARGIN || c.y > size.height + MARGIN || c.x + (c.width ?? 100) < -MARGIN || c.y + (c.height ?? 100) < -MARGIN)) continue;
      const read = (role: string) => r.read(c, role);
      const effect = monitoring ? conditionEffect(c, read, conditionExempt(c.type)) : 'none';
      if (effect === 'hide') continue;
      const values: Record<string, unknown> = {};
      for (const [role] of bindings(c)) values[role] = read(role);
      const stale = monitoring && r.stale(c);
      const unitTag = c.type === 'ValueBox' ? (r.tagOf(c, 'val2') ?? r.tagOf(c, 'sts') ?? r.tagOf(c, 'action') ?? r.tagOf(c, 'val')) : null;
      const unitRec = unitTag ? findTag(unitTag, r.sources).record : null;
      const tagUnit = typeof unitRec?.unit === 'string' ? unitRec.unit : undefined;
      const valueText = c.type === 'ValueBox' && monitoring ? valueBoxText(c, read, stale, tagUnit) : { text: '', error: false };
      // The live value alone decides: a commanded state shows once the server has done the write.
      const on = isOn(c, read, monitoring);
      const sig = JSON.stringify([values, stale, effect, on, valueText.text]);
      out.push({ c, data: { on, valueText, stale, disabled: effect === 'disable', values, sig, now: 0 } });
    }
    return out;
  }, [components, monitoring, r, size.width, size.height]);
  const nodes = useMemo(
    () => (animated ? shown.map((n) => (animates(n.c) ? { c: n.c, data: { ...n.data, now } } : n)) : shown),
    [shown, animated, now],
  );

  // Painted drawings take their new values here, without a render of their component.
  const live = useMemo<LivePaint>(() => new Map(), []);
  useLayoutEffect(() => {
    for (const n of nodes) live.get(n.c.id)?.(n.data, r.readTag);
  }, [nodes, live, r]);

  // The hit boxes move only with the page's layout, its scale and the components shown.
  const liveLayer = useRef<Konva.Layer>(null);
  const hitKey = monitoring ? `${scale} ${size.width} ${size.height} ${nodes.map((n) => n.c.id).join(' ')}` : null;
  useLayoutEffect(() => {
    const layer = liveLayer.current;
    if (!layer || hitKey === null) return;
    return hitOnce(layer);
  }, [hitKey, components, area !== null]);

  // The layer of components without bindings or animation is one cached bitmap in monitoring.
  const staticIds = useMemo(() => new Set(monitoring ? components.filter((c) => bindings(c).length === 0 && !animates(c) && !isClickable(c)).map((c) => c.id) : []), [components, monitoring]);
  const staticLayer = useRef<Konva.Layer>(null);
  useEffect(() => {
    const layer = staticLayer.current;
    if (!layer) return;
    layer.clearCache();
    if (!monitoring || staticIds.size === 0) return;
    const t = setTimeout(() => {
      try {
        layer.cache({ pixelRatio: Math.min(2, window.devicePixelRatio || 1) });
      } catch {
        /* an empty layer has nothing to cache */
      }
    }, 500);
    return () => clearTimeout(t);
  }, [monitoring, staticIds, scale, components]);

  // A plant diagram clicked in monitoring opens enlarged over the page.
  const [fullView, closeFullView] = useFullView(monitoring, page.id);
  const fullNode = fullView ? nodes.find((n) => n.c.id === fullView) : undefined;

  const hooksRef = useRef(props.clicks);
  hooksRef.current = props.clicks;
  const rRef = useRef(r);
  rRef.current = r;
  const onMonitorClick = useCallback((c: PageComponent) => {
    const hooks = hooksRef.current;
    if (!hooks) return;
    const read = (role: string) => rRef.current.read(c, role);
    if (conditionEffect(c, read, conditionExempt(c.type)) === 'disable') return;
    // One write at a time per component; no control where the server refuses it.
    if (c.id in useControlStore.getState().pending || (writesOnClick(c.type) && !controlOffered())) return;
    void monitorClick(c, rRef.current, hooks);
  }, []);

  // Editor: selection, snapping drags and the transformer.
  const [guides, setGuides] = useState<Guide[]>([]);
  const dragStart = useRef<{ id: string; x: number; y: number; others: Map<string, { x: number; y: number }> } | null>(null);
  const stageRef = useRef<Konva.Stage>(null);
  const trRef = useRef<Konva.Transformer>(null);
  const editRef = useRef(edit);
  editRef.current = edit;
  const compsRef = useRef(components);
  compsRef.current = components;

  const onEditClick = useCallback((c: PageComponent, e: Konva.KonvaEventObject<MouseEvent | TouchEvent>) => {
    const ed = editRef.current;
    if (!ed) return;
    e.cancelBubble = true;
    const multi = 'shiftKey' in e.evt && (e.evt.shiftKey || e.evt.ctrlKey || e.evt.metaKey);
    if (c.locked) return;
    const next = new Set(multi ? ed.selected : []);
    if (multi && next.has(c.id)) next.delete(c.id);
    else next.add(c.id);
    ed.onSelect(withGroups(compsRef.current, next));
  }, []);

  const onDragStart = useCallback((c: PageComponent) => {
    const ed = editRef.current;
    if (!ed) return;
    let sel = ed.selected.has(c.id) ? new Set(ed.selected) : new Set([c.id]);
    sel = withGroups(compsRef.current, sel);
    if (!ed.selected.has(c.id)) ed.onSelect(sel);
    const others = new Map<string, { x: number; y: number }>();
    for (const o of compsRef.current) if (sel.has(o.id) && o.id !== c.id && !o.locked) others.set(o.id, { x: o.x, y: o.y });
    dragStart.current = { id: c.id, x: c.x, y: c.y, others };
  }, []);

  const onDragMove = useCallback(
    (c: PageComponent, e: Konva.KonvaEventObject<DragEvent>) => {
      const start = dragStart.current;
      if (!start) return;
      const node = e.target;
      const w = c.width ?? 100;
      const h = c.height ?? 100;
      const moving = new Set([c.id, ...start.others.keys()]);
      const others = compsRef.current.filter((o) => !moving.has(o.id)).map((o) => ({ x: o.x, y: o.y, width: o.width ?? 100, height: o.height ?? 100 }));
      const evt = e.evt as DragEvent;
      let pos: { x: number; y: number };
      if (isLineLike(c.type)) {
        pos = snapLineDrag({ x: node.x(), y: node.y(), width: w, height: h }, c.rotation ?? 0, others, evt.altKey, size);
        setGuides([]);
      } else {
        const s = snapDrag({ box: { x: node.x(), y: node.y(), width: w, height: h }, start, others, shift: evt.shiftKey, alt: evt.altKey, scale, canvas: size });
        pos = { x: s.x, y: s.y };
        setGuides(s.guides);
      }
      node.position(pos);
      const dx = pos.x - start.x;
      const dy = pos.y - start.y;
      const stage = node.getStage();
      for (const [id, p] of start.others) stage?.findOne(`#${id}`)?.position({ x: p.x + dx, y: p.y + dy });
    },
    [scale, size],
  );

  const onDragEnd = useCallback((c: PageComponent, e: Konva.KonvaEventObject<DragEvent>) => {
    const start = dragStart.current;
    dragStart.current = null;
    setGuides([]);
    const ed = editRef.current;
    if (!start || !ed) return;
    const dx = e.target.x() - start.x;
    const dy = e.target.y() - start.y;
    const moved = new Set([c.id, ...start.others.keys()]);
    const r1 = (v: number) => Math.round(v * 10) / 10;
    ed.onChange(
      compsRef.current.map((o) => (moved.has(o.id) ? { ...o, x: r1(o.x + dx), y: r1(o.y + dy) } : o)),
      true,
    );
  }, []);

  useEffect(() => {
    const tr = trRef.current;
    const stage = stageRef.current;
    if (!tr || !stage) return;
    const ids = edit ? [...edit.selected] : [];
    const one = ids.length === 1 ? components.find((c) => c.id === ids[0]) : undefined;
    const node = one && !one.locked ? stage.findOne(`#${one.id}`) : undefined;
    tr.nodes(node ? [node] : []);
    tr.getLayer()?.batchDraw();
  }, [edit, components, area !== null]);

  const onTransformEnd = useCallback(() => {
    const ed = editRef.current;
    const node = trRef.current?.nodes()[0];
    if (!ed || !node) return;
    const c = compsRef.current.find((x) => x.id === node.id());
    if (!c) return;
    const sx = node.scaleX();
    const sy = node.scaleY();
    node.scale({ x: 1, y: 1 });
    const r1 = (v: number) => Math.round(v * 10) / 10;
    const width = r1(Math.max(5, (c.width ?? 100) * sx));
    const height = r1(Math.max(5, (c.height ?? 100) * sy));
    ed.onChange(
      compsRef.current.map((o) => (o.id === c.id ? { ...o, x: r1(node.x()), y: r1(node.y()), width, height, rotation: r1(node.rotation()) } : o)),
      false,
    );
  }, []);

  const pointer = () => {
    const p = stageRef.current?.getPointerPosition();
    return p ? { x: p.x / scale, y: p.y / scale } : null;
  };

  const bg = typeof cs.bgColor === 'string' && cs.bgColor ? cs.bgColor : dark ? '#1e293b' : '#f1f5f9';
  const gridColour = typeof cs.gridColor === 'string' && cs.gridColor ? cs.gridColor : dark ? '#ffffff' : '#000000';
  const showGrid = cs.showGrid !== false;
  // The same function from render to render: a new one would redraw the grid's layer on every update and tick.
  const drawGrid = useCallback(
    (ctx: Konva.Context) => {
      const c = ctx._context;
      c.fillStyle = gridColour;
      c.globalAlpha = 0.15;
      for (let x = 0; x <= size.width; x += 20) for (let y = 0; y <= size.height; y += 20) c.fillRect(x - 0.75, y - 0.75, 1.5, 1.5);
      c.globalAlpha = 1;
    },
    [gridColour, size.width, size.height],
  );
  const options = prefixOptions(cs);
  // Kept parts of live drawings at the resolution they are shown at; the editor draws whole.
  const stillRatio = monitoring ? scale * (window.devicePixelRatio || 1) : 0;

  const renderNode = (n: { c: PageComponent; data: NodeData }) => (
    <ComponentNode
      key={n.c.id}
      c={n.c}
      data={n.data}
      monitoring={monitoring}
      dark={dark}
      selected={!!edit?.selected.has(n.c.id)}
      draggable={!monitoring && !!edit && !n.c.locked}
      clickable={monitoring ? offers(n.c) : !n.c.locked}
      stillRatio={stillRatio}
      readTag={r.readTag}
      live={live}
      onClick={monitoring ? (offers(n.c) ? onMonitorClick : undefined) : onEditClick}
      onDragStart={monitoring ? undefined : onDragStart}
      onDragMove={monitoring ? undefined : onDragMove}
      onDragEnd={monitoring ? undefined : onDragEnd}
    />
  );

  return (
    <div
      ref={boxRef}
      className={fit.scrolls ? 'page-canvas scrolls' : 'page-canvas'}
      data-testid="page-canvas"
      data-page-id={page.id}
      data-active-prefix={active}
      onDragOver={(e) => edit && e.preventDefault()}
      onDrop={(e) => {
        if (!edit) return;
        e.preventDefault();
        const type = e.dataTransfer.getData('application/x-ombrel-component');
        stageRef.current?.setPointersPositions(e.nativeEvent);
        const at = pointer();
        if (type && at) edit.onDropItem(type, at);
      }}
    >
      {monitoring && Object.keys(pending).length > 0 && (
        <span className="control-pending" role="status">
          {t('control.pending')}
        </span>
      )}
      {monitoring && showsSelector(cs) && (
        <label className="equipment-selector">
          {t('control.equipment')}
          <select
            value={active}
            onChange={(e) => {
              setChosen(e.target.value);
              const other = pageForChoice(pages, page, e.target.value);
              if (other) props.clicks?.navigate(other);
            }}
          >
            {options.map((o) => (
              <option key={o} value={o}>
                {o}
              </option>
            ))}
          </select>
        </label>
      )}
      {area && (
        <Stage
          ref={stageRef}
          width={size.width * scale}
          height={size.height * scale}
          scaleX={scale}
          scaleY={scale}
          onMouseMove={() => edit?.onPointer?.(pointer())}
          onMouseLeave={() => edit?.onPointer?.(null)}
          onMouseDown={(e) => {
            if (!edit || monitoring) return;
            if (e.target === e.target.getStage() || e.target.name() === 'canvas-bg') {
              const at = pointer();
              if (at) edit.onCanvasClick(at);
            }
          }}
        >
          <Layer listening={!monitoring ? true : false} ref={staticLayer}>
            <Rect name="canvas-bg" width={size.width} height={size.height} fill={bg} />
            {showGrid && (
              <Shape listening={false} sceneFunc={drawGrid} />
            )}
            {nodes.filter((n) => staticIds.has(n.c.id)).map(renderNode)}
          </Layer>
          <Layer ref={liveLayer}>
            {nodes.filter((n) => !staticIds.has(n.c.id)).map(renderNode)}
            {!monitoring &&
              edit &&
              nodes
                .filter((n) => edit.selected.has(n.c.id))
                .map((n) => (
                  <Rect
                    key={`sel_${n.c.id}`}
                    x={n.c.x - 2}
                    y={n.c.y - 2}
                    width={(n.c.width ?? 100) + 4}
                    height={(n.c.height ?? 100) + 4}
                    rotation={n.c.rotation ?? 0}
                    stroke="#38bdf8"
                    dash={[4, 3]}
                    strokeWidth={1 / scale}
                    listening={false}
                  />
                ))}
            {monitoring &&
              nodes
                .filter((n) => n.c.id in pending)
                .map((n) => (
                  <Rect
                    key={`pending_${n.c.id}`}
                    name="pending-mark"
                    x={n.c.x - 4}
                    y={n.c.y - 4}
                    width={(n.c.width ?? 100) + 8}
                    height={(n.c.height ?? 100) + 8}
                    rotation={n.c.rotation ?? 0}
                    stroke="#f59e0b"
                    strokeWidth={2 / scale}
                    dash={[6 / scale, 4 / scale]}
                    cornerRadius={4}
                    listening={false}
                  />
                ))}
            {guides.map((g, i) => (
              <Line
                key={i}
                points={g.orientation === 'vertical' ? [g.at, 0, g.at, size.height] : [0, g.at, size.width, g.at]}
                stroke="#f472b6"
                strokeWidth={1 / scale}
                dash={[4 / scale, 4 / scale]}
                listening={false}
              />
            ))}
            {!monitoring && <Transformer ref={trRef} rotateEnabled ignoreStroke onTransformEnd={onTransformEnd} />}
          </Layer>
          {monitoring && fullNode && <FullViewLayer node={fullNode} page={size} dark={dark} readTag={r.readTag} onClose={closeFullView} />}
        </Stage>
      )}
    </div>
  );
}
