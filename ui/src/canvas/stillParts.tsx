// A live drawing changes in a few of its shapes (a state colour, a rotor, a
// value) while the rest stays as it was drawn. Each component learns which of
// its drawing's parts change: the parts that have shown a few looks at most
// (a state colour that flips between running and stopped) are drawn, in
// drawing order, as runs that Konva keeps as bitmaps, one per look of the
// run, so an update costs the parts that change all the time only (a rotor,
// a value). A part that has shown more looks draws live from then on.
import { cloneElement, isValidElement, memo, useLayoutEffect, useRef, type ReactElement, type ReactNode } from 'react';
import { Group } from 'react-konva';
import Konva from 'konva';
import { SafeImage } from '../components/SafeImage';
import { isDrawingPart } from '../components/types';

type Element = ReactElement<Record<string, unknown>>;

/** Deep equality of drawing output: elements by type, key and props; functions and instances by identity. */
export function sameDrawing(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return Number.isNaN(a) && Number.isNaN(b);
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  if (isValidElement(a)) return isValidElement(b) && a.type === b.type && a.key === b.key && sameDrawing(a.props, b.props);
  const pa = Object.getPrototypeOf(a);
  if ((pa !== Object.prototype && pa !== null) || Object.getPrototypeOf(b) !== pa) return false;
  // Compared on every update for every part of every drawing: no key lists made.
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  let n = 0;
  for (const k in ra) {
    if (!sameValue(ra[k], rb[k]) || !(k in rb)) return false;
    n++;
  }
  for (const _ in rb) if (--n < 0) return false;
  return true;
}

/** sameDrawing, with the plain values most props hold settled without a call. */
const sameValue = (x: unknown, y: unknown): boolean => x === y || (typeof x === 'object' ? x !== null && sameDrawing(x, y) : x !== x && y !== y);

/**
 * Whether a part may be kept as a bitmap: not a picture that arrives later,
 * not a shape whose bounds Konva cannot know, not one blended with what lies
 * under it.
 */
function keepable(e: Element): boolean {
  if (e.type === 'Image' || e.type === 'Shape' || e.type === 'Sprite' || e.type === SafeImage) return false;
  return e.props.globalCompositeOperation === undefined;
}

/** What one component has learnt of its drawing. */
export interface StillParts {
  /** What the drawing was made for (component, theme, language); new facts start the learning again. */
  frame: readonly unknown[];
  /** Counts the fresh starts, so that a run of the same parts made for other facts draws again. */
  generation: number;
  /** Counts what was learnt (a start, a look, a part found to change): a drawing made at the same count was split as one made now would be. */
  version: number;
  /** Each part's last element (null: none), by its path in the drawing. */
  last: Map<string, unknown>;
  /** Paths of the parts seen in more than a few looks. */
  changing: Set<string>;
  /** The looks each kept part has shown, by path, and the index of its last one. */
  looks: Map<string, unknown[]>;
  lookAt: Map<string, number>;
  /** The looks each run has shown, by its members. */
  runLooks: Map<string, Set<string>>;
  /** Whether the drawing has been seen once. */
  seen: boolean;
  /** The last drawing, the live values it was made of, and what was made of it, and what was made of each live part by its path: given again while they draw the same. */
  drawing: ReactNode;
  inputs: unknown;
  made: ReactNode;
  shown: Map<string, Element>;
  /** The paths of a group's slots, by the group's path and by a list's: the same strings from update to update, whose hashes the maps keep. */
  paths: Map<string, string[]>;
  /** Each run's names as last made, by its first path: a run of the same slots and looks names itself with the same strings. */
  runNames: Map<string, RunNames>;
}

interface RunNames {
  paths: string[];
  members: string;
  key: string;
  looks: number[];
  look: string;
  /** The run's element as last made of these slots in these looks. */
  made?: ReactElement;
}

const sameList = <T,>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/** The path of slot `i` under `path` (`sep` '/' for a group's slots, ':' for a list's items). */
function pathOf(parts: StillParts, path: string, sep: '/' | ':', i: number): string {
  const key = sep === '/' ? path : `${path}:`;
  let list = parts.paths.get(key);
  if (!list) parts.paths.set(key, (list = []));
  return (list[i] ??= `${path}${sep}${i}`);
}

export function newStillParts(): StillParts {
  return { frame: [], generation: 0, version: 0, last: new Map(), changing: new Set(), looks: new Map(), lookAt: new Map(), runLooks: new Map(), seen: false, drawing: null, inputs: undefined, made: null, shown: new Map(), paths: new Map(), runNames: new Map() };
}

/** The looks a part may show and still be kept: a state's colours, an open and a closed position. */
export const MAX_LOOKS = 4;
/**
 * The looks a run may show, each a bitmap kept: parts of a few looks each
 * that change apart from each other make more, and those parts draw live
 * from then on instead of making bitmaps on every update.
 */
export const MAX_RUN_LOOKS = 4;

/** Whether `frame` is `facts` and `pixelRatio`: compared on every update, without a list made of them. */
function sameFrame(frame: readonly unknown[], facts: readonly unknown[], pixelRatio: number): boolean {
  if (frame.length !== facts.length + 1 || frame[facts.length] !== pixelRatio) return false;
  for (let i = 0; i < facts.length; i++) if (frame[i] !== facts[i]) return false;
  return true;
}

/**
 * The drawing with its unchanging parts gathered in bitmap runs at `pixelRatio`.
 * `facts` lists what the drawing depends on beside the live values; `inputs`
 * stands for the live values (any value that differs where they differ).
 */
export function withStillParts(drawing: ReactNode, parts: StillParts, facts: readonly unknown[], pixelRatio: number, inputs?: unknown): ReactNode {
  // Bitmaps of another resolution start the learning again.
  if (!sameFrame(parts.frame, facts, pixelRatio)) {
    parts.frame = [...facts, pixelRatio];
    parts.generation++;
    parts.version++;
    parts.last.clear();
    parts.changing.clear();
    parts.looks.clear();
    parts.lookAt.clear();
    parts.runLooks.clear();
    parts.shown.clear();
    parts.runNames.clear();
    parts.seen = false;
  } else if (parts.seen && parts.inputs === inputs && sameDrawing(parts.drawing, drawing)) {
    // The same elements as last time: React passes them by without a look inside.
    // New values nearly always draw otherwise (a state colour, a reading), and
    // the drawing whole compared only to differ would cost as much as taking
    // it apart: it is compared part by part there instead.
    return parts.made;
  }
  const out = isValidElement(drawing) && drawing.type === 'Group' ? split(drawing as Element, 'r', parts, pixelRatio, null) : <Group>{splitChildren(drawing, 'r', parts, pixelRatio)}</Group>;
  parts.seen = true;
  parts.drawing = drawing;
  parts.inputs = inputs;
  parts.made = out;
  return out;
}

/** A group drawn live with its children split; `before` is its previous element, whose children a part new to the learning is compared with. */
function split(e: Element, path: string, parts: StillParts, pixelRatio: number, key: string | null, before?: unknown): Element {
  const { children, ...rest } = e.props;
  const childrenBefore = isValidElement(before) ? ((before as Element).props.children as ReactNode) : undefined;
  return (
    <Group key={key} {...rest}>
      {splitChildren(children as ReactNode, path, parts, pixelRatio, childrenBefore)}
    </Group>
  );
}

const empty = (v: unknown) => v === null || v === undefined || typeof v === 'boolean' || v === '';
const withKey = (e: Element, key: string) => (e.key === key ? e : cloneElement(e, { key }));
/** What a drawing part gave as one element: a list becomes a group of it. */
const asElement = (n: ReactNode, key: string): Element | null => (empty(n) ? null : isValidElement(n) ? (n as Element) : <Group key={key}>{n}</Group>);

/** Each drawing part's element as it was taken apart, by the element: one given again (a part a drawer made once) gives the same elements again. */
const EXPANDED = new WeakMap<Element, { key: string; e: Element | null }>();

/** A part of drawings that is a function of its props alone is taken apart like the drawing. */
function expand(part: Element, key: string): Element | null {
  if (!isDrawingPart(part.type)) return part;
  const was = EXPANDED.get(part);
  if (was !== undefined && was.key === key) return was.e;
  const e = asElement((part.type as (p: unknown) => ReactNode)(part.props), key);
  EXPANDED.set(part, { key, e });
  return e;
}

/**
 * The children of a group, slot by slot as the drawing wrote them: a part
 * (or a list drawn by `map`) that changed once draws live from then on, even
 * in an update where it is absent, so the runs around it stay the same runs.
 */
function splitChildren(children: ReactNode, path: string, parts: StillParts, pixelRatio: number, childrenBefore?: ReactNode): ReactNode[] {
  const out: ReactNode[] = [];
  // Keyed only when the run draws again: most updates pass a run by.
  let run: Array<[Element, string]> = [];
  // The kept slots of the run, absent ones too, and the look of each.
  let runPaths: string[] = [];
  let runLooks: number[] = [];
  const flush = () => {
    if (run.length > 0) {
      let names = parts.runNames.get(runPaths[0]);
      if (!names || !sameList(names.paths, runPaths)) parts.runNames.set(runPaths[0], (names = { paths: runPaths, members: runPaths.join(' '), key: `still${runPaths[0]}`, looks: runLooks, look: runLooks.join(' ') }));
      else if (!sameList(names.looks, runLooks)) ((names.looks = runLooks), (names.look = runLooks.join(' ')), (names.made = undefined));
      const { members, look } = names;
      // The same slots in the same looks draw what the run drew before (the names go with a new generation or resolution): its element of before, which the painter passes by.
      out.push((names.made ??= <StillRun key={names.key} parts={run} members={members} look={look} generation={parts.generation} pixelRatio={pixelRatio} />));
      let seen = parts.runLooks.get(members);
      if (!seen) parts.runLooks.set(members, (seen = new Set()));
      if (!seen.has(look)) (seen.add(look), parts.version++);
      if (seen.size > MAX_RUN_LOOKS) {
        parts.runLooks.delete(members);
        for (const at of runPaths)
          if ((parts.looks.get(at)?.length ?? 0) > 1) {
            parts.changing.add(at);
            parts.looks.delete(at);
            parts.lookAt.delete(at);
          }
      }
    }
    run = [];
    runPaths = [];
    runLooks = [];
  };
  let before: unknown;
  let look = 0;
  /**
   * Whether the part at `at` draws live: it has shown more than a few looks
   * since it was first drawn (one only, with `once`). Its last value is left
   * in `before` and its look in `look`; `given` stands for the value of a
   * part that has none yet.
   */
  const changed = (at: string, now: unknown, given: unknown, once = false): boolean => {
    // Never undefined once set: a part's element, null or its list's keys.
    const was = parts.last.get(at);
    before = was !== undefined ? was : given;
    if (was !== now) parts.last.set(at, now);
    look = 0;
    if (parts.changing.has(at)) return true;
    if (!parts.seen) {
      parts.looks.set(at, [now]);
      return false;
    }
    // The element of last time (a part a drawer made once) shows the look of last time.
    if (was === now && was !== undefined) {
      look = parts.lookAt.get(at) ?? 0;
      return false;
    }
    let seen = parts.looks.get(at);
    if (!seen) (parts.looks.set(at, (seen = [before ?? null])), parts.version++);
    // The look of last time first: most parts draw as they did.
    const last = parts.lookAt.get(at) ?? 0;
    if (sameDrawing(seen[last], now)) look = last;
    else {
      const i = seen.findIndex((x, j) => j !== last && sameDrawing(x, now));
      if (i >= 0) look = i;
      else if (!once && seen.length < MAX_LOOKS) ((look = seen.push(now) - 1), parts.version++);
      else {
        parts.version++;
        parts.changing.add(at);
        parts.looks.delete(at);
        parts.lookAt.delete(at);
        return true;
      }
    }
    parts.lookAt.set(at, look);
    return false;
  };
  /** A kept slot noted in the run, present or not. */
  const keep = (at: string) => {
    runPaths.push(at);
    runLooks.push(look);
  };
  const place = (part: Element, at: string, key: string, given: unknown) => {
    const e = expand(part, key);
    // What the part was before, made the same way, or a part new to the learning differs from it in form alone.
    if (!parts.last.has(at) && isValidElement(given)) given = expand(given as Element, key);
    if (e === null) {
      if (changed(at, null, given)) flush();
      else keep(at);
      return;
    }
    if (!changed(at, e, given) && keepable(e)) {
      run.push([e, key]);
      keep(at);
      return;
    }
    flush();
    const shown = parts.shown.get(at);
    if (shown !== undefined && sameDrawing(before, e)) {
      out.push(shown);
      return;
    }
    const made = e.type === 'Group' && parts.changing.has(at) ? split(e, at, parts, pixelRatio, key, before) : withKey(e, key);
    parts.shown.set(at, made);
    out.push(made);
  };
  const slots = Array.isArray(children) ? children : [children];
  const slotsBefore = childrenBefore === undefined ? undefined : Array.isArray(childrenBefore) ? childrenBefore : [childrenBefore];
  slots.forEach((raw: unknown, i) => {
    const at = pathOf(parts, path, '/', i);
    const slot = empty(raw) ? null : raw;
    const slotBefore = slotsBefore === undefined ? undefined : empty(slotsBefore[i]) ? null : slotsBefore[i];
    if (Array.isArray(slot)) {
      // A list keeps its runs while its items are the same ones; when they come and go it draws live.
      const items = slot as unknown[];
      const keysOf = (l: unknown) => (Array.isArray(l) ? l.map((x, j) => (isValidElement(x) ? String(x.key ?? j) : empty(x) ? '' : '?')).join(' ') : null);
      const keys = keysOf(items) ?? '';
      if (changed(at, keys, Array.isArray(slotBefore) ? keysOf(slotBefore) : slotBefore, true) || keys.includes('?')) {
        flush();
        items.forEach((x, j) => isValidElement(x) && out.push(withKey(x as Element, `${i}:${x.key ?? j}`)));
        return;
      }
      items.forEach((x, j) => isValidElement(x) && place(x as Element, pathOf(parts, at, ':', j), `${i}:${x.key ?? j}`, Array.isArray(slotBefore) ? slotBefore[j] : undefined));
      return;
    }
    if (!isValidElement(slot)) {
      if (changed(at, null, slotBefore)) flush();
      else keep(at);
      return;
    }
    place(slot as Element, at, String(i), slotBefore);
  });
  flush();
  return out;
}

export interface RunProps {
  /** The run's elements and their keys. */
  parts: ReadonlyArray<readonly [Element, string]>;
  /** The paths of the run's slots: the same paths of one generation in the same looks are the same drawing. */
  members: string;
  /** The look of each slot. */
  look: string;
  generation: number;
  pixelRatio: number;
}

const StillRun = memo(
  function StillRun(p: RunProps) {
    const ref = useRef<Konva.Group>(null);
    useLayoutEffect(() => {
      if (ref.current) keepAsBitmap(ref.current, p.pixelRatio);
    });
    return <Group ref={ref}>{p.parts.map(([e, key]) => withKey(e, key))}</Group>;
  },
  (a, b) => a.members === b.members && a.look === b.look && a.generation === b.generation && a.pixelRatio === b.pixelRatio,
);

export const isStillRun = (e: ReactElement): boolean => e.type === StillRun;

/** Keeps a run's group as a bitmap at `pixelRatio`, drawn onto whole pixels. */
export function keepAsBitmap(g: Konva.Group, pixelRatio: number): void {
  (g as unknown as { _canvasCache: KeptCache | null })._canvasCache?.image?.close();
  g.clearCache();
  const box = g.getClientRect({ skipTransform: true });
  // A bitmap less than a pixel across would be empty: such a run draws as shapes.
  if (box.width * pixelRatio >= 1 && box.height * pixelRatio >= 1 && Number.isFinite(box.width + box.height + box.x + box.y)) {
    // A pixel of margin keeps the corners of mitred joins, which Konva leaves out of a shape's box.
    g.cache({ pixelRatio, offset: 1 });
    g.drawScene = drawRun;
    const kept = (g as unknown as { _canvasCache: KeptCache | null })._canvasCache;
    if (!kept) return;
    kept.image = imageOf(kept.scene._canvas);
    // The image is all a run draws from: runs draw under groups that do not
    // listen and have no filters, so Konva's canvases of the run go.
    if (kept.image) Konva.Util.releaseCanvas(kept.scene._canvas, kept.filter._canvas, ...(kept.hit ? [kept.hit._canvas] : []));
  }
}

/** What Konva keeps of a cached run, and the run's bitmap as an image. */
export interface KeptCache {
  scene: { _canvas: HTMLCanvasElement };
  filter: { _canvas: HTMLCanvasElement };
  hit: { _canvas: HTMLCanvasElement } | null;
  image?: ImageBitmap | null;
}

/**
 * A bitmap's pixels as an image, which nothing draws into: a canvas copied
 * from is snapshot on every copy, hundreds of times a frame on a live page,
 * an image is not. Null where the browser has no offscreen canvas.
 */
function imageOf(canvas: HTMLCanvasElement): ImageBitmap | null {
  if (typeof OffscreenCanvas === 'undefined' || canvas.width === 0 || canvas.height === 0) return null;
  const off = new OffscreenCanvas(canvas.width, canvas.height);
  const ctx = off.getContext('2d');
  if (!ctx) return null;
  ctx.drawImage(canvas, 0, 0);
  return off.transferToImageBitmap();
}

/** Where a kept bitmap lies in its group, and its image. */
type Place = { x: number; y: number; image?: ImageBitmap | null };

interface CachedNode {
  _getCanvasCache(): Place | undefined;
  _getCachedSceneCanvas(): { _canvas: HTMLCanvasElement; pixelRatio: number };
  _isVisible(top: Konva.Node): boolean;
}

type Run = Konva.Group & CachedNode;
type Canvas = Parameters<Konva.Group['drawScene']>[0];
const drawGroup = Konva.Group.prototype.drawScene;

/** The context's transform to be set back: one number at a time, as a DOMMatrix handed to setTransform is read as a dictionary. */
const setBack = (ctx: CanvasRenderingContext2D, m: DOMMatrix) => ctx.setTransform(m.a, m.b, m.c, m.d, m.e, m.f);

/**
 * Where the bitmap of a run under `g` (drawn with `g`'s absolute transform)
 * lands in device pixels at an integer offset, or null where it is turned,
 * flipped or shown at another resolution than it was made at.
 */
function unturned(g: Konva.Node, top: Konva.Node | undefined, base: DOMMatrix, ratio: number): { a: number; d: number; e: number; f: number } | null {
  const [m0, m1, m2, m3, m4, m5] = g.getAbsoluteTransform(top).getMatrix();
  const a = base.a * m0 + base.c * m1;
  const b = base.b * m0 + base.d * m1;
  const c = base.a * m2 + base.c * m3;
  const d = base.b * m2 + base.d * m3;
  if (b !== 0 || c !== 0 || Math.abs(a - ratio) > 1e-6 || Math.abs(d - ratio) > 1e-6) return null;
  return { a, d, e: base.a * m4 + base.c * m5 + base.e, f: base.b * m4 + base.d * m5 + base.f };
}

/**
 * A run's bitmap is made at the pixels it is shown at: where it is shown
 * unturned and unflipped it is copied onto whole pixels, which costs a
 * fraction of filtering it onto a position between them. Hundreds of runs
 * draw on every frame of a live page, so the copy sets and resets the
 * context's transform and opacity itself instead of saving and restoring the
 * whole of its state.
 */
function drawRun(this: Run, can?: Canvas, top?: Konva.Node): Run {
  const at = this._getCanvasCache() as Place | undefined;
  if (!at || top === this) return drawGroup.call(this, can, top) as Run;
  if (!(top ? this._isVisible(top) : this.isVisible())) return this;
  const context = (can ?? this.getLayer()!.getCanvas()).getContext();
  const ctx = context._context;
  const base = ctx.getTransform();
  const scene = this._getCachedSceneCanvas();
  const to = unturned(this, top, base, scene.pixelRatio);
  if (!to) return at.image ? drawFiltered(this, context, top, at.image) : (drawGroup.call(this, can, top) as Run);
  const alpha = ctx.globalAlpha;
  const opacity = context._getOpacity(this);
  if (opacity !== 1) ctx.globalAlpha = opacity;
  ctx.setTransform(1, 0, 0, 1, Math.round(to.a * at.x + to.e), Math.round(to.d * at.y + to.f));
  ctx.drawImage(at.image ?? scene._canvas, 0, 0);
  setBack(ctx, base);
  ctx.globalAlpha = alpha;
  return this;
}

/** A run's image filtered onto a turned, flipped or rescaled place, as Konva draws a cached group from its canvas. */
function drawFiltered(run: Run, context: Konva.Context, top: Konva.Node | undefined, image: ImageBitmap): Run {
  const at = run._getCanvasCache()!;
  const scene = run._getCachedSceneCanvas() as unknown as { width: number; height: number; pixelRatio: number };
  const m = run.getAbsoluteTransform(top).getMatrix();
  context.save();
  context.transform(m[0], m[1], m[2], m[3], m[4], m[5]);
  context._applyOpacity(run);
  context._applyGlobalCompositeOperation(run);
  context.translate(at.x, at.y);
  context.drawImage(image, 0, 0, scene.width / scene.pixelRatio, scene.height / scene.pixelRatio);
  context.restore();
  return run;
}

/**
 * Has the group `g` (a painted drawing's holder) copy the bitmaps of the runs
 * among its own children itself: they have no transform of their own, so
 * where `g` is unturned one transform serves them all, read once instead of
 * once a run, and the context is set back once after a series of them. A
 * group among them that carries nothing of its own (no transform, opacity,
 * clip or blend: a drawing's grouping of its parts) is drawn through in the
 * same way, its children as the holder's.
 */
export function drawRunsInline(g: Konva.Group): void {
  g.drawScene = drawHolder;
}

/** The state of a holder's draw: the context, and whether it holds a bitmap's transform and opacity instead of its own. */
interface Pen {
  can: Canvas | undefined;
  top: Konva.Node | undefined;
  holder: Run;
  context: Konva.Context;
  ctx: CanvasRenderingContext2D;
  base: DOMMatrix | null;
  to: ReturnType<typeof unturned>;
  alpha: number;
  moved: boolean;
}

function drawHolder(this: Run, can?: Canvas, top?: Konva.Node): Run {
  const own = this.attrs;
  // A clip or a blend of the drawing's own group is Konva's to apply.
  if (top === this || this._getCanvasCache() || own.clipFunc || own.clipWidth || own.clipHeight || (own.globalCompositeOperation ?? 'source-over') !== 'source-over') return drawGroup.call(this, can, top) as Run;
  if (!(top ? this._isVisible(top) : this.isVisible())) return this;
  const context = (can ?? this.getLayer()!.getCanvas()).getContext();
  const pen: Pen = { can, top, holder: this, context, ctx: context._context, base: null, to: null, alpha: 1, moved: false };
  drawKids(this.children as Run[], pen);
  if (pen.moved) setBackAll(pen);
  return this;
}

function setBackAll(pen: Pen): void {
  setBack(pen.ctx, pen.base!);
  pen.ctx.globalAlpha = pen.alpha;
  pen.moved = false;
}

/** Whether `n` is a plain group that carries nothing of its own: drawn through, its children are drawn as they would be under it. */
function carriesNothing(n: Konva.Node): boolean {
  const g = n as Run;
  if (g.drawScene !== drawGroup || (g.constructor as unknown) !== Konva.Group || g._getCanvasCache()) return false;
  const a = g.attrs;
  return (
    (a.x ?? 0) === 0 &&
    (a.y ?? 0) === 0 &&
    (a.rotation ?? 0) === 0 &&
    (a.scaleX ?? 1) === 1 &&
    (a.scaleY ?? 1) === 1 &&
    (a.skewX ?? 0) === 0 &&
    (a.skewY ?? 0) === 0 &&
    (a.offsetX ?? 0) === 0 &&
    (a.offsetY ?? 0) === 0 &&
    (a.opacity ?? 1) === 1 &&
    a.clipFunc === undefined &&
    a.clipWidth === undefined &&
    a.clipHeight === undefined &&
    (a.globalCompositeOperation ?? 'source-over') === 'source-over'
  );
}

function drawKids(kids: Run[], pen: Pen): void {
  const { ctx, context } = pen;
  for (const kid of kids) {
    const at = kid.drawScene === drawRun ? (kid._getCanvasCache() as Place | undefined) : undefined;
    if (at) {
      const scene = kid._getCachedSceneCanvas();
      if (!pen.base) {
        pen.base = ctx.getTransform();
        pen.alpha = ctx.globalAlpha;
        pen.to = unturned(pen.holder, pen.top, pen.base, scene.pixelRatio);
      }
      const to = pen.to;
      if (to && Math.abs(to.a - scene.pixelRatio) <= 1e-6 && Math.abs(to.d - scene.pixelRatio) <= 1e-6 && kid.visible()) {
        const opacity = context._getOpacity(kid);
        if (ctx.globalAlpha !== opacity) ctx.globalAlpha = opacity;
        ctx.setTransform(1, 0, 0, 1, Math.round(to.a * at.x + to.e), Math.round(to.d * at.y + to.f));
        ctx.drawImage(at.image ?? scene._canvas, 0, 0);
        pen.moved = true;
        continue;
      }
    } else if (carriesNothing(kid)) {
      if (kid.visible()) drawKids(kid.children as Run[], pen);
      continue;
    }
    if (pen.moved) setBackAll(pen);
    kid.drawScene(pen.can, pen.top);
  }
}
