import Konva from 'konva';
import { beforeAll, describe, expect, it } from 'vitest';
import { hitOnce } from './hitOnce';

// Node has no canvas: one that draws nothing stands in.
beforeAll(() => {
  const ctx = new Proxy({} as Record<string | symbol, unknown>, {
    get: (t, k) => (k in t ? t[k] : k === 'getTransform' ? () => ({ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 }) : () => undefined),
    set: (t, k, v) => ((t[k] = v), true),
  });
  Konva.Util.createCanvasElement = () => ({ style: {}, width: 0, height: 0, getContext: () => ctx }) as unknown as HTMLCanvasElement;
});

describe('hitOnce', () => {
  it('draws the hit canvas on the next draw and again only once it is resized; other canvases and the undo draw as always', () => {
    const layer = new Konva.Layer();
    const box = new Konva.Rect({ width: 10, height: 10, fill: 'transparent' });
    layer.add(box);
    let hits = 0;
    const own = box.drawHit.bind(box);
    box.drawHit = (...a) => (hits++, own(...a));
    const undo = hitOnce(layer);
    const drawn = (f: () => void) => {
      const before = hits;
      f();
      return hits - before;
    };
    expect([drawn(() => layer.draw()), drawn(() => layer.draw())]).toEqual([1, 0]);
    layer.getHitCanvas().setSize(50, 40);
    expect([drawn(() => layer.draw()), drawn(() => layer.draw())]).toEqual([1, 0]);
    expect(drawn(() => layer.drawHit(layer.getHitCanvas()))).toBe(1);
    undo();
    expect([drawn(() => layer.draw()), drawn(() => layer.draw())]).toEqual([1, 1]);
  });
});
