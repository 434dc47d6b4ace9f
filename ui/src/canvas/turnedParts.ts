// A turning part (a rotor, an impeller, fan blades) is drawn by a scene
// function of its own and turned by its rotation on every tick of the
// animation clock. Building its vector path again on every frame costs most
// of a live page's frame: a part that turns is drawn once per look into a
// bitmap at the pixels it is shown at, and its frames copy that bitmap turned.
// Parts of the same look (the same pump type four times over a page) share
// one bitmap. A live text (a reading, a state's name) is drawn the same way
// from a bitmap of its look: Konva sets its font and measures it again on
// every frame it draws, whether its text changed or not.
import Konva from 'konva';
import { SceneCanvas } from 'konva/lib/Canvas';
import { SceneContext } from 'konva/lib/Context';

type Canvas = Parameters<Konva.Shape['drawScene']>[0];
const drawShape = Konva.Shape.prototype.drawScene;

/** A part's look drawn: its image and where its origin lies in it, in device pixels. */
interface Sprite {
  image: ImageBitmap;
  x: number;
  y: number;
}

/** Looks kept across the page, the one drawn longest ago first; null: a look that cannot be kept (it draws as shapes). */
const sprites = new Map<string, Sprite | null>();
export const MAX_SPRITES = 1024;
/** Texts' looks, apart: readings make a new one on most updates, which would push the turning parts' out. */
const texts = new Map<string, Sprite | null>();
export const MAX_TEXTS = 512;

/** The scene functions by number, for the looks' keys. */
const fnIds = new WeakMap<object, number>();
let fnCount = 0;
const idOf = (f: object) => fnIds.get(f) ?? (fnIds.set(f, ++fnCount), fnCount);

/**
 * Times finer than the page's pixels a look is drawn at: a bitmap turned by
 * an angle is filtered between its pixels, which at the page's own pixels
 * blurs thin blades over two of them; from a finer bitmap the copy keeps
 * their edges as the shapes' own anti-aliasing has them.
 */
const FINER = 2;

/** Where a part stands and how it turns: not its look. */
const PLACING = new Set(['x', 'y', 'rotation', 'name', 'id', 'listening', 'visible', 'opacity']);

/** A part's look as a key: its attributes but its place, scene functions by number. */
function lookOf(attrs: Record<string, unknown>, at: string): string | null {
  let key = at;
  for (const k in attrs) {
    if (PLACING.has(k)) continue;
    const v = attrs[k];
    if (v === undefined) continue;
    if (typeof v === 'function') key += `|${k}=f${idOf(v)}`;
    else if (Array.isArray(v)) key += `|${k}=[${v.join(',')}]`;
    else if (typeof v === 'object' && v !== null) return null;
    else key += `|${k}=${String(v)}`;
  }
  return key;
}

/**
 * Has the custom shape `s`, a part whose drawing turns by its rotation, draw
 * from a bitmap of its look where it can: no shadow, no blend, shown at an
 * even scale.
 */
export function drawTurned(s: Konva.Shape): void {
  s.drawScene = drawSprite;
  keepsLook(s);
}

/** Has the text `t` draw from a bitmap of its look where it is shown upright at an even scale, on its place between pixels. */
export function drawTextFromBitmap(t: Konva.Text): void {
  (t as Konva.Shape).drawScene = drawSprite;
  keepsLook(t);
}

function keepsLook(s: Konva.Shape): void {
  const own = s as unknown as Memo;
  const set = own._setAttr;
  // A change of look forgets the part's bitmap; a move or turn keeps it.
  own._setAttr = function (this: Memo, key: string, value: unknown) {
    if (!PLACING.has(key)) this._sprite = undefined;
    return set.call(this, key, value);
  };
}

/** The bitmap a part drew from last, and for what scale and place between pixels. */
interface Memo {
  _setAttr(key: string, value: unknown): unknown;
  _sprite?: { scale: number; upright: boolean; px: number; py: number; sprite: Sprite };
  /** A text's look drawn by Konva once, no bitmap made of it yet. */
  _firstLook?: string;
}

/** Whether `n` is a part that turns: a shape drawn by a scene function of its own, placed with a rotation. */
export const turns = (n: Konva.Node): n is Konva.Shape => n instanceof Konva.Shape && typeof n.attrs.sceneFunc === 'function' && 'rotation' in n.attrs;

interface Inside {
  _isVisible(top: Konva.Node): boolean;
}

function drawSprite(this: Konva.Shape, can?: Canvas, top?: Konva.Node): Konva.Shape {
  if (top === this || this.hasShadow() || (this.attrs.globalCompositeOperation ?? 'source-over') !== 'source-over') return drawShape.call(this, can, top);
  if (!(top ? (this as unknown as Inside)._isVisible(top) : this.isVisible())) return this;
  const canvas = can ?? this.getLayer()!.getCanvas();
  const context = canvas.getContext();
  const ctx = context._context;
  const base = ctx.getTransform();
  const [m0, m1, m2, m3, m4, m5] = this.getAbsoluteTransform(top).getMatrix();
  const a = base.a * m0 + base.c * m1;
  const b = base.b * m0 + base.d * m1;
  const c = base.a * m2 + base.c * m3;
  const d = base.b * m2 + base.d * m3;
  const e = base.a * m4 + base.c * m5 + base.e;
  const f = base.b * m4 + base.d * m5 + base.f;
  // The bitmap is made at the part's scale on the page: a part shown squeezed or skewed draws as shapes.
  const exact = Math.hypot(a, b);
  if (!(exact > 0) || Math.abs(Math.hypot(c, d) - exact) > 1e-6 || Math.abs(a * c + b * d) > 1e-6 * exact * exact) return drawShape.call(this, can, top);
  // The same scale whatever the turn: its sine and cosine leave a last digit of their own.
  const scale = Math.round(exact * 1e6) / 1e6;
  // Unturned, the part's bitmap is drawn at its place between pixels and copied onto whole ones: the same pixels as its shapes.
  const upright = b === 0 && c === 0 && a > 0 && d > 0;
  // A text turned would be filtered off its glyphs' edges: Konva draws it.
  const text = this instanceof Konva.Text;
  if (text && !upright) return drawShape.call(this, can, top);
  const px = upright ? e - Math.floor(e) : 0;
  const py = upright ? f - Math.floor(f) : 0;
  // Looked up by the part's look only where it moved to another scale or place between pixels: most frames only turn it.
  const memo = (this as unknown as Memo)._sprite;
  let sprite: Sprite | null;
  if (memo && memo.scale === scale && memo.upright === upright && Math.abs(memo.px - px) < 5e-4 && Math.abs(memo.py - py) < 5e-4) sprite = memo.sprite;
  else {
    const look = lookOf(this.attrs, upright ? `${text ? 'T' : ''}${scale}@${px.toFixed(3)},${py.toFixed(3)}` : `${scale}`);
    sprite = look === null ? null : text ? textSprite(this as Konva.Text, look, scale, px, py) : spriteOf(sprites, MAX_SPRITES, look, () => draw(this, upright ? scale : scale * FINER, px, py));
    (this as unknown as Memo)._sprite = sprite ? { scale, upright, px, py, sprite } : undefined;
  }
  if (!sprite) return drawShape.call(this, can, top);
  const alpha = ctx.globalAlpha;
  const opacity = context._getOpacity(this);
  if (opacity !== 1) ctx.globalAlpha = opacity;
  if (upright) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(sprite.image, Math.floor(e) - sprite.x, Math.floor(f) - sprite.y);
  } else {
    // The turned place of the bitmap's pixels: the part's transform at the bitmap's scale.
    const k = scale * FINER;
    ctx.setTransform(a / k, b / k, c / k, d / k, e, f);
    ctx.drawImage(sprite.image, -sprite.x, -sprite.y);
  }
  ctx.setTransform(base.a, base.b, base.c, base.d, base.e, base.f);
  ctx.globalAlpha = alpha;
  return this;
}

/** The bitmap of look `key` among `looks`, made where there is none yet. */
function spriteOf(looks: Map<string, Sprite | null>, max: number, key: string, make: () => Sprite | null): Sprite | null {
  const kept = looks.get(key);
  if (kept !== undefined) {
    // Last in the map: the one used longest ago goes first.
    looks.delete(key);
    looks.set(key, kept);
    return kept;
  }
  const made = make();
  looks.set(key, made);
  if (looks.size > max) {
    // Not closed: a part may still draw from it until its look changes.
    looks.delete(looks.keys().next().value!);
  }
  return made;
}

/**
 * Draws the look of `s` unturned and crops it to its pixels: a scene
 * function may draw anywhere, so it is drawn on a canvas around its origin,
 * larger where it reached the canvas's edge, and the bitmap is the box of
 * what it coloured. The sprite's `x`, `y` are the whole pixels from the
 * bitmap's corner to the one its origin lies in.
 */
function draw(s: Konva.Shape, scale: number, px: number, py: number): Sprite | null {
  if (typeof OffscreenCanvas === 'undefined') return null;
  for (let units = FIRST_REACH; ; units = Math.min(REACH, units * 2)) {
    const drawn = drawWithin(s, scale, px, py, Math.ceil(units * scale));
    // Nothing drawn, or drawn to the edge of the largest canvas, where more of it may lie beyond: the part draws as shapes.
    if (drawn !== undefined || units === REACH) return drawn ?? null;
  }
}

/** How far from its origin a part is first drawn, and at most, in page units: a turning part lies within its component. */
const FIRST_REACH = 40;
const REACH = 160;

/** The look of `s` drawn within `reach` pixels of its origin; undefined where it reached the edge. */
function drawWithin(s: Konva.Shape, scale: number, px: number, py: number, reach: number): Sprite | null | undefined {
  const side = 2 * reach;
  const scratch = new SceneCanvas({ width: side, height: side, pixelRatio: 1 });
  const context = scratch.getContext();
  const ctx = context._context;
  ctx.setTransform(scale, 0, 0, scale, reach + px, reach + py);
  context._applyLineJoin(s);
  context._applyMiterLimit(s);
  // The opacity is the copy's: the look is drawn opaque.
  s.getSceneFunc().call(s, context, s);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  const pixels = ctx.getImageData(0, 0, side, side).data;
  let x0 = side;
  let y0 = side;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < side; y++) {
    const row = y * side * 4;
    for (let x = 0; x < side; x++) {
      if (pixels[row + x * 4 + 3] === 0) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      y1 = y;
    }
  }
  try {
    if (x1 < 0) return null;
    if (x0 === 0 || y0 === 0 || x1 === side - 1 || y1 === side - 1) return undefined;
    const out = cropped(scratch._canvas, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    return out ? { image: out, x: reach - x0, y: reach - y0 } : null;
  } finally {
    Konva.Util.releaseCanvas(scratch._canvas);
  }
}

function cropped(canvas: HTMLCanvasElement, x: number, y: number, w: number, h: number): ImageBitmap | null {
  const off = new OffscreenCanvas(w, h);
  const ctx = off.getContext('2d');
  if (!ctx) return null;
  ctx.drawImage(canvas, x, y, w, h, 0, 0, w, h);
  return off.transferToImageBitmap();
}

/**
 * The bitmap of the text `t`'s look, kept from the second frame it shows in
 * on: a reading that changes on every update is drawn by Konva in the frame
 * of its update and from its bitmap in the frames of the clock's ticks after
 * it, so an update makes no bitmap it would draw from only once.
 */
function textSprite(t: Konva.Text, look: string, scale: number, px: number, py: number): Sprite | null {
  const own = t as unknown as Memo;
  if (!texts.has(look) && own._firstLook !== look) {
    own._firstLook = look;
    return null;
  }
  own._firstLook = undefined;
  return spriteOf(texts, MAX_TEXTS, look, () => textLook(t, scale, px, py));
}

/**
 * The look of the text `t` drawn at `scale` with its origin `px`, `py` past a
 * pixel's corner. A text draws within its box but for glyphs that reach past
 * their line (accents, italics, a stroke): the canvas has a font's size of
 * margin around the box.
 */
function textLook(t: Konva.Text, scale: number, px: number, py: number): Sprite | null {
  if (typeof OffscreenCanvas === 'undefined' || !t.text()) return null;
  const margin = Math.ceil((t.fontSize() + t.strokeWidth()) * scale) + 1;
  const w = Math.ceil(t.width() * scale) + 2 * margin;
  const h = Math.ceil(t.height() * scale) + 2 * margin;
  if (!(w > 0 && h > 0) || w * h > MAX_TEXT_PIXELS) return null;
  const drawn = scratchOf(w, h);
  if (!drawn) return null;
  const { off, context } = drawn;
  const ctx = context._context;
  // What a text sets of the context (a font, a letter spacing) is not left to the next one.
  ctx.save();
  ctx.setTransform(scale, 0, 0, scale, margin + px, margin + py);
  context._applyLineJoin(t);
  context._applyMiterLimit(t);
  t.getSceneFunc().call(t, context, t);
  ctx.restore();
  // The canvas is left blank, of the same size, for the next look.
  return { image: off.transferToImageBitmap(), x: margin, y: margin };
}

/**
 * Canvases texts' looks are drawn on, by size, a multiple of a few pixels:
 * a canvas made for each look costs several times what drawing the text
 * does, and the readings of an update make a few dozen looks.
 */
const scratch = new Map<string, { off: OffscreenCanvas; context: Konva.Context } | null>();
const MAX_SCRATCH = 32;
const STEP = 8;

function scratchOf(w: number, h: number): { off: OffscreenCanvas; context: Konva.Context } | null {
  const [cw, ch] = [Math.ceil(w / STEP) * STEP, Math.ceil(h / STEP) * STEP];
  const key = `${cw}x${ch}`;
  let kept = scratch.get(key);
  if (kept === undefined) {
    const off = new OffscreenCanvas(cw, ch);
    const context = new SceneContext({ _canvas: off, getPixelRatio: () => 1 } as unknown as ConstructorParameters<typeof SceneContext>[0]);
    kept = context._context ? { off, context } : null;
    if (scratch.size >= MAX_SCRATCH) scratch.delete(scratch.keys().next().value!);
  } else scratch.delete(key);
  // Last in the map: the one used longest ago goes first.
  scratch.set(key, kept);
  return kept;
}

/** A text larger than this (a long wrapped paragraph) draws as Konva draws it. */
const MAX_TEXT_PIXELS = 512 * 256;
