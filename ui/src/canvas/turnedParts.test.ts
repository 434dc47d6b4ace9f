import Konva from 'konva';
import { SceneCanvas } from 'konva/lib/Canvas';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { drawTextFromBitmap, drawTurned, turns } from './turnedParts';

// Node has no canvas: a context that keeps its transform, records the
// bitmaps copied onto it and answers every look as a few coloured pixels
// about the middle of the canvas it is drawn on.
type Copy = { image: unknown; x: number; y: number; m: number[] };
let copies: Copy[] = [];
let bitmapsMade = 0;
/** The texts filled on a page's canvas, not on a bitmap's. */
let livePage: string[] = [];
/** Whether a look colours its canvas to the edge, however large. */
let spread = false;
const realOffscreen = (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas;

/** Whether a canvas is the page's rather than one a bitmap is drawn on. */
const onPage = (canvas: object) => !(canvas instanceof (globalThis as unknown as { OffscreenCanvas: new () => object }).OffscreenCanvas);

function fakeContext(canvas: { width: number; height: number }) {
  let m = [1, 0, 0, 1, 0, 0];
  const saved: number[][] = [];
  const own: Record<string, unknown> = {
    save: () => saved.push(m),
    restore: () => (m = saved.pop() ?? m),
    globalAlpha: 1,
    canvas,
    getTransform: () => ({ a: m[0], b: m[1], c: m[2], d: m[3], e: m[4], f: m[5] }),
    setTransform: (...t: number[]) => (m = t),
    transform: (a: number, b: number, c: number, d: number, e: number, f: number) =>
      (m = [m[0] * a + m[2] * b, m[1] * a + m[3] * b, m[0] * c + m[2] * d, m[1] * c + m[3] * d, m[0] * e + m[2] * f + m[4], m[1] * e + m[3] * f + m[5]]),
    drawImage: (image: unknown, x: number, y: number) => onPage(canvas) && copies.push({ image, x, y, m: [...m] }),
    fillText: (text: string) => onPage(canvas) && livePage.push(text),
    measureText: (text: string) => ({ width: text.length * 6, actualBoundingBoxAscent: 9, actualBoundingBoxDescent: 3 }),
    getImageData: (_x: number, _y: number, w: number, h: number) => {
      const data = new Uint8ClampedArray(w * h * 4);
      if (spread) return { data: data.fill(255) };
      for (let y = h / 2 - 3; y < h / 2 + 3; y++) for (let x = w / 2 - 4; x < w / 2 + 4; x++) data[(y * w + x) * 4 + 3] = 255;
      return { data };
    },
  };
  return new Proxy(own, { get: (t, k: string) => (k in t ? t[k] : () => undefined), set: (t, k: string, v) => ((t[k] = v), true) });
}

beforeAll(() => {
  Konva.Util.createCanvasElement = () => {
    const c = { style: {}, width: 0, height: 0 } as { style: object; width: number; height: number; getContext?: () => unknown };
    const ctx = fakeContext(c);
    c.getContext = () => ctx;
    return c as unknown as HTMLCanvasElement;
  };
  (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas = class {
    constructor(
      public width: number,
      public height: number,
    ) {}
    getContext() {
      return fakeContext(this);
    }
    transferToImageBitmap() {
      bitmapsMade++;
      return { width: this.width, height: this.height, close: () => undefined };
    }
  };
});
afterAll(() => {
  (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas = realOffscreen;
});
beforeEach(() => {
  copies = [];
  bitmapsMade = 0;
  livePage = [];
});

describe('turned parts', () => {
  let drawn = 0;
  const blades = (context: Konva.Context, shape: Konva.Shape) => {
    drawn++;
    context.beginPath();
    context.arc(0, 0, shape.getAttr('r') as number, 0, Math.PI * 2);
    context.fillStrokeShape(shape);
  };
  const part = (attrs: Record<string, unknown>) => {
    const s = new Konva.Shape({ x: 40, y: 30, rotation: 0, r: 5, fill: '#22c55e', sceneFunc: blades, ...attrs });
    expect(turns(s)).toBe(true);
    drawTurned(s);
    return s;
  };
  const page = () => new SceneCanvas({ width: 100, height: 100, pixelRatio: 1 });

  it('draws a turning part from one bitmap per look, turned, shared by the parts of that look', () => {
    const a = part({ rotation: 30 });
    const b = part({ rotation: 75, x: 10 });
    const can = page();
    drawn = 0;
    a.drawScene(can);
    a.rotation(60);
    a.drawScene(can);
    b.drawScene(can);
    // Drawn once as shapes, for its bitmap; every frame copies that bitmap.
    expect(drawn).toBe(1);
    expect(bitmapsMade).toBe(1);
    expect(copies.map((c) => c.image)).toEqual([copies[0].image, copies[0].image, copies[0].image]);
    // Under the part's turn and at its origin, from a bitmap twice as fine as the page.
    const [cos, sin] = [Math.cos(Math.PI / 3) / 2, Math.sin(Math.PI / 3) / 2];
    expect(copies[1].m.map((v) => +v.toFixed(9))).toEqual([cos, sin, -sin, cos, 40, 30].map((v) => +v.toFixed(9)));
    // The context is left as it was.
    expect((can.getContext()._context.getTransform() as DOMMatrix).a).toBe(1);
    // A part of another look has a bitmap of its own.
    a.fill('#9ca3af');
    a.drawScene(can);
    expect(bitmapsMade).toBe(2);
    expect(copies[3].image).not.toBe(copies[0].image);
  });

  it('copies an unturned part onto whole pixels from a bitmap drawn at its place between them', () => {
    const s = part({ x: 40.25, y: 30.5 });
    const can = page();
    s.drawScene(can);
    const [copy] = copies;
    expect(copy.m).toEqual([1, 0, 0, 1, 0, 0]);
    expect(Number.isInteger(copy.x) && Number.isInteger(copy.y)).toBe(true);
    // Another place between pixels is another bitmap; a whole pixel further on is the same one.
    s.x(41.25);
    s.drawScene(can);
    expect(copies[1].image).toBe(copy.image);
    expect(copies[1].x).toBe(copy.x + 1);
    s.x(41.75);
    s.drawScene(can);
    expect(copies[2].image).not.toBe(copy.image);
  });

  it('draws as shapes what a bitmap would not show the same', () => {
    const can = page();
    const shadowed = part({ rotation: 10, shadowColor: '#000', shadowBlur: 4 });
    const squeezed = part({ rotation: 10, scaleX: 2 });
    // A look that reaches past the largest canvas a look is drawn on.
    const vast = part({ rotation: 10, r: 1000 });
    drawn = 0;
    shadowed.drawScene(can);
    squeezed.drawScene(can);
    expect(drawn).toBe(2);
    spread = true;
    vast.drawScene(can);
    // Drawn on canvases of 40, 80 and 160 units about its origin, then as shapes.
    expect(drawn).toBe(2 + 3 + 1);
    vast.drawScene(can);
    // The look is known not to keep: as shapes at once.
    expect(drawn).toBe(7);
    spread = false;
    expect(copies).toHaveLength(0);
  });
});

describe('live texts', () => {
  const text = (attrs: Record<string, unknown>) => {
    const t = new Konva.Text({ x: 20.25, y: 10, text: '41.5 ℃', fontSize: 12, fill: '#e2e8f0', width: 60, align: 'center', ...attrs });
    drawTextFromBitmap(t);
    return t;
  };
  const page = () => new SceneCanvas({ width: 100, height: 100, pixelRatio: 1 });

  it('draws a text Konva\'s way in the first frame of a look, from one bitmap of it from then on, shared by texts of that look', () => {
    const can = page();
    const a = text({});
    a.drawScene(can);
    expect(livePage).toEqual(['41.5 ℃']);
    expect(copies).toHaveLength(0);
    a.drawScene(can);
    a.drawScene(can);
    // A text of the same look at the same place between pixels, elsewhere on the page.
    const b = text({ x: 70.25, y: 40 });
    b.drawScene(can);
    expect(livePage).toHaveLength(1);
    expect(bitmapsMade).toBe(1);
    expect(copies.map((c) => c.image)).toEqual([copies[0].image, copies[0].image, copies[0].image]);
    // Onto whole pixels, the bitmap's margin before the text's origin; the context left as it was.
    expect(copies[0].m).toEqual([1, 0, 0, 1, 0, 0]);
    expect(Number.isInteger(copies[0].x) && copies[0].x < 20 && copies[2].x - copies[0].x).toBe(50);
    expect((can.getContext()._context.getTransform() as DOMMatrix).e).toBe(0);
    // A new reading is drawn live, its bitmap made in the frame after.
    a.text('41.6 ℃');
    a.drawScene(can);
    expect(livePage).toEqual(['41.5 ℃', '41.6 ℃']);
    a.drawScene(can);
    expect(bitmapsMade).toBe(2);
    expect(copies[3].image).not.toBe(copies[0].image);
  });

  it('leaves to Konva a text turned, flipped or shadowed, and one at another place between pixels has a bitmap of its own', () => {
    const can = page();
    for (const t of [text({ rotation: 30 }), text({ scaleX: -1 }), text({ shadowColor: '#000', shadowBlur: 2 })]) for (let i = 0; i < 3; i++) t.drawScene(can);
    expect(copies).toHaveLength(0);
    expect(livePage).toHaveLength(9);
    const a = text({ text: '운전' });
    const b = text({ text: '운전', x: 20.75 });
    for (let i = 0; i < 2; i++) (a.drawScene(can), b.drawScene(can));
    expect(bitmapsMade).toBe(2);
  });
});
