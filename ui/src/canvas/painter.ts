// Keeps a live drawing's Konva nodes in step with its elements without
// React. In monitoring every component redraws on every value it shows and
// on every tick of the animation clock; going through React's reconciler for
// that costs several times what drawing the layer does. The painter makes the
// nodes from the elements once and afterwards sets only the attributes that
// differ, and passes by every element it was given before.
import { isValidElement, type ReactElement, type ReactNode } from 'react';
import Konva from 'konva';
import { isDrawingPart } from '../components/types';
import { drawRunsInline, isStillRun, keepAsBitmap, MAX_RUN_LOOKS, type RunProps } from './stillParts';
import { drawTextFromBitmap, drawTurned, turns } from './turnedParts';
import { measureOnce } from './textMeasure';

type Element = ReactElement<Record<string, unknown>>;

interface Made {
  el: Element;
  /** `el` with its drawing parts called. */
  res: Element;
  node: Konva.Node;
  /** A group's children by key, in drawing order. */
  kids?: Made[];
  key: string;
  /** A run's looks, the one shown last. */
  looks?: Map<string, Look>;
}

/** What Konva keeps of a cached node. */
interface Bitmap {
  scene: { _canvas: HTMLCanvasElement };
  image?: ImageBitmap | null;
  filter: { _canvas: HTMLCanvasElement };
  hit: { _canvas: HTMLCanvasElement } | null;
}

/** The parts of one look of a run and their bitmap (null: too small to keep, drawn as shapes). */
interface Look {
  kids: Konva.Node[];
  bitmap: Bitmap | null;
}

/** A run's group seen from inside Konva: the look it shows is swapped in place, bitmap and parts. */
interface RunGroup {
  _canvasCache: Bitmap | null;
  children: Konva.Node[];
}


/** Thrown where a drawing holds an element the painter cannot make (a component with hooks of its own). */
class NotPlain extends Error {}

const SKIP = new Set(['children', 'key', 'ref', 'style']);
const isEvent = (k: string) => k.charCodeAt(0) === 111 /* o */ && k.charCodeAt(1) === 110; /* n */

/** A prop's value as Konva is given it: equal arrays and plain objects (points, gradient stops) count as the same. */
function same(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return Number.isNaN(a) && Number.isNaN(b);
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !(Number.isNaN(a[i]) && Number.isNaN(b[i]))) return false;
    return true;
  }
  if (Object.getPrototypeOf(a) !== Object.prototype || Object.getPrototypeOf(b) !== Object.prototype) return false;
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  let n = 0;
  for (const k in ra) {
    if (ra[k] !== rb[k] || !(k in rb)) return false;
    n++;
  }
  for (const _ in rb) if (--n < 0) return false;
  return true;
}

function attrsOf(props: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const k in props) if (!SKIP.has(k) && !isEvent(k)) out[k] = props[k];
  return out;
}

/** An element with the drawing parts it stands for called and fragments read as groups. */
function resolve(e: Element): Element {
  let x = e;
  while (typeof x.type === 'function') {
    if (!isDrawingPart(x.type)) throw new NotPlain(String((x.type as { name?: string }).name));
    const out = (x.type as (p: unknown) => ReactNode)(x.props);
    x = (isValidElement(out) ? out : { type: 'Group', key: x.key, props: { children: out } }) as Element;
  }
  if (typeof x.type === 'symbol') return { type: 'Group', key: x.key, props: { children: x.props.children } } as Element;
  if (typeof x.type !== 'string' && !isStillRun(x)) throw new NotPlain(String(x.type));
  return x;
}

/** The keys of unkeyed children by position, made once for the first few. */
const AT: readonly string[] = Array.from({ length: 64 }, (_, i) => `#${i}`);

/** A group's children as React keys them: by position, and by key within a list. */
function keyed(children: unknown, out: Array<[string, Element]> = [], prefix = ''): Array<[string, Element]> {
  const list = Array.isArray(children) ? children : [children];
  for (let i = 0; i < list.length; i++) {
    const x = list[i];
    if (Array.isArray(x)) keyed(x, out, `${prefix}${i}[`);
    else if (isValidElement(x)) {
      const key = x.key ?? AT[i] ?? `#${i}`;
      out.push([prefix === '' ? key : prefix + key, x as Element]);
    }
  }
  return out;
}

function make(el: Element, key: string, parent: Konva.Container, pixelRatio: number): Made {
  const e = resolve(el);
  if (isStillRun(e)) {
    const p = e.props as unknown as RunProps;
    const g = new Konva.Group();
    parent.add(g);
    return { el, res: e, node: g, key, looks: new Map([[p.look, fillRun(g, p)]]) };
  }
  const Ctor = (Konva as unknown as Record<string, new (a: Record<string, unknown>) => Konva.Node>)[e.type as string] ?? Konva.Group;
  const node = new Ctor(attrsOf(e.props));
  if (turns(node)) drawTurned(node);
  else if (node instanceof Konva.Text) {
    // A new reading is laid out with the sample of its font measured before.
    measureOnce(node);
    drawTextFromBitmap(node);
  }
  parent.add(node as Konva.Group);
  const made: Made = { el, res: e, node, key };
  if (node instanceof Konva.Container) made.kids = keyed(e.props.children).map(([k, x]) => make(x, k, node, pixelRatio));
  return made;
}

/** Makes the parts of `p` in the empty group `g` and keeps them as its bitmap. */
function fillRun(g: Konva.Group, p: RunProps): Look {
  for (const [part, k] of p.parts) make(part, k, g, p.pixelRatio);
  keepAsBitmap(g, p.pixelRatio);
  const inside = g as unknown as RunGroup;
  return { kids: inside.children, bitmap: inside._canvasCache };
}

/** Destroys the parts and bitmap of a look the group does not show: its parts are not among the group's children. */
function drop(look: Look): void {
  for (const k of look.kids) {
    (k as unknown as { parent: unknown }).parent = null;
    k.destroy();
  }
  release(look.bitmap);
}

function release(b: Bitmap | null): void {
  if (!b) return;
  b.image?.close();
  Konva.Util.releaseCanvas(b.scene._canvas, b.filter._canvas, ...(b.hit ? [b.hit._canvas] : []));
}

/**
 * A run of the same parts in another look: its bitmap and parts of that look,
 * kept from before where there are some, swapped into the run's group in
 * place of the shown ones. The group stays where it is, so that on an update
 * where hundreds of lamps change colour no node comes or goes and no derived
 * transform or visibility is thrown away.
 */
function showLook(m: Made, run: Element): Made {
  const p = run.props as unknown as RunProps;
  const looks = m.looks!;
  const g = m.node as Konva.Group;
  const inside = g as unknown as RunGroup;
  const kept = looks.get(p.look);
  looks.delete(p.look);
  let look: Look;
  if (kept?.bitmap) {
    // The shapes are never drawn while the bitmap is there: they are only swapped back with it.
    inside.children = kept.kids;
    inside._canvasCache = kept.bitmap;
    look = kept;
  } else {
    // The shown look stays kept: its parts and bitmap leave the group untouched.
    inside._canvasCache = null;
    inside.children = [];
    if (kept) drop(kept);
    look = fillRun(g, p);
    if (looks.size >= MAX_RUN_LOOKS) {
      const [oldest, gone] = looks.entries().next().value!;
      looks.delete(oldest);
      drop(gone);
    }
  }
  // Last in the map: the one used longest ago goes first.
  looks.set(p.look, look);
  return { ...m, el: run, res: run };
}

/** Brings `m` to `el`; answers the made node, a new one where the element is of another kind. */
function patch(m: Made, el: Element, parent: Konva.Container, pixelRatio: number): Made {
  if (m.el === el) return m;
  const before = m.res;
  const now = resolve(el);
  if (isStillRun(now) || isStillRun(before) || now.type !== before.type) {
    if (isStillRun(now) && isStillRun(before)) {
      const a = before.props as unknown as RunProps;
      const b = now.props as unknown as RunProps;
      if (a.members === b.members && a.generation === b.generation && a.pixelRatio === b.pixelRatio) return a.look === b.look ? { ...m, el, res: now } : showLook({ ...m, el }, now);
    }
    const index = m.node.zIndex();
    destroy(m);
    const made = make(el, m.key, parent, pixelRatio);
    made.node.zIndex(index);
    return made;
  }
  setChanged(m.node, before.props, now.props);
  // Brought up to date in place: hundreds of parts are patched on every update, and the record is the painter's alone.
  m.el = el;
  m.res = now;
  if (m.kids && m.node instanceof Konva.Container) m.kids = patchKids(m.kids, keyed(now.props.children), m.node, pixelRatio);
  return m;
}

/** Each attribute's setter by name, which Konva's `setAttrs` spells out again for every attribute it sets. */
const SETTERS = new Map<string, string>();
function setterOf(k: string): string {
  let name = SETTERS.get(k);
  if (name === undefined) SETTERS.set(k, (name = `set${Konva.Util._capitalize(k)}`));
  return name;
}

/** An attribute set as `setAttrs` sets it: through its setter where it has one. */
function setAttr(node: Konva.Node, k: string, v: unknown): void {
  const set = (node as unknown as Record<string, unknown>)[setterOf(k)];
  if (typeof set === 'function') (set as (v: unknown) => void).call(node, v);
  else (node as unknown as { _setAttr(k: string, v: unknown): void })._setAttr(k, v);
}

/**
 * Sets on `node` the attributes of `next` that differ from `old`, and unsets
 * those it no longer has. Most updates change one attribute of a node (a
 * text, a turn): that one is set alone; several are set in one batch, which
 * forgets the node's transform once.
 */
function setChanged(node: Konva.Node, old: Record<string, unknown>, next: Record<string, unknown>, skip: ReadonlySet<string> = SKIP): void {
  // Found without a list of them: most nodes patched on an update change in one attribute.
  let first: string | undefined;
  let many = false;
  for (const k in old)
    if (!skip.has(k) && !isEvent(k) && !(k in next)) {
      if (first !== undefined) {
        many = true;
        break;
      }
      first = k;
    }
  if (!many)
    for (const k in next)
      if (!skip.has(k) && !isEvent(k) && !same(old[k], next[k])) {
        if (first !== undefined) {
          many = true;
          break;
        }
        first = k;
      }
  if (!many) {
    if (first !== undefined) setAttr(node, first, next[first]);
    return;
  }
  node._batchTransformChanges(() => {
    for (const k in old) if (!skip.has(k) && !isEvent(k) && !(k in next)) setAttr(node, k, undefined);
    for (const k in next) if (!skip.has(k) && !isEvent(k) && !same(old[k], next[k])) setAttr(node, k, next[k]);
  });
}

/** The drawing's own group is the holder, which does not listen whatever the drawing says: one group less on every frame. */
const SKIP_ROOT = new Set([...SKIP, 'listening']);
const NO_PROPS: Record<string, unknown> = {};

function patchKids(kids: Made[], next: Array<[string, Element]>, node: Konva.Container, pixelRatio: number): Made[] {
  let sameKeys = kids.length === next.length;
  for (let i = 0; sameKeys && i < kids.length; i++) sameKeys = kids[i].key === next[i][0];
  if (sameKeys) {
    for (let i = 0; i < kids.length; i++) kids[i] = patch(kids[i], next[i][1], node, pixelRatio);
    return kids;
  }
  // Parts came or went: the ones of the same key are kept, in the new order.
  const byKey = new Map(kids.map((k) => [k.key, k]));
  const out = next.map(([k, e]) => {
    const m = byKey.get(k);
    if (!m) return make(e, k, node, pixelRatio);
    byKey.delete(k);
    return patch(m, e, node, pixelRatio);
  });
  for (const m of byKey.values()) destroy(m);
  out.forEach((m, i) => m.node.zIndex() !== i && m.node.zIndex(i));
  return out;
}

function destroy(m: Made): void {
  const inside = m.node as unknown as RunGroup;
  const shown = inside.children;
  // Konva lets go of a run's canvases; its image is ours to close.
  if (m.looks) inside._canvasCache?.image?.close();
  m.node.destroy();
  // The other looks of a run are not in the tree.
  m.looks?.forEach((l) => l.kids !== shown && drop(l));
}

export class Painter {
  private made: Made | null = null;
  private ratio = 0;

  constructor(private readonly holder: Konva.Group) {
    drawRunsInline(holder);
  }

  /**
   * Draws `drawing` into the holder, bitmaps of kept runs at `pixelRatio`.
   * Answers false, drawing nothing, where the drawing holds a component the
   * painter cannot make: React has to draw that one.
   */
  paint(drawing: ReactNode, pixelRatio: number): boolean {
    const el = (isValidElement(drawing) ? drawing : { type: 'Group', key: null, props: { children: drawing } }) as Element;
    if (this.made?.el === el && this.ratio === pixelRatio) return true;
    // Each attribute set would ask its layer for a draw, walking up to it: the layer is asked once.
    const auto = Konva.autoDrawEnabled;
    Konva.autoDrawEnabled = false;
    try {
      let root = resolve(el);
      if (root.type !== 'Group') root = { type: 'Group', key: null, props: { children: el } } as Element;
      const kids = keyed(root.props.children);
      if (this.made && this.ratio === pixelRatio) {
        setChanged(this.holder, this.made.res.props, root.props, SKIP_ROOT);
        this.made = { el, res: root, node: this.holder, key: 'root', kids: patchKids(this.made.kids!, kids, this.holder, pixelRatio) };
      } else {
        this.clear();
        this.ratio = pixelRatio;
        setChanged(this.holder, NO_PROPS, root.props, SKIP_ROOT);
        this.made = { el, res: root, node: this.holder, key: 'root', kids: kids.map(([k, x]) => make(x, k, this.holder, pixelRatio)) };
      }
      return true;
    } catch (e) {
      if (!(e instanceof NotPlain)) throw e;
      this.clear();
      return false;
    } finally {
      Konva.autoDrawEnabled = auto;
      this.holder.getLayer()?.batchDraw();
    }
  }

  clear(): void {
    this.holder.destroyChildren();
    if (this.made) setChanged(this.holder, this.made.res.props, NO_PROPS, SKIP_ROOT);
    this.made = null;
  }
}
