import Konva from 'konva';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { forgetMeasures, measureOnce } from './textMeasure';

// Node has no canvas: a context whose glyphs are as wide as half the font's
// size (bold ones wider, kerned ones a little narrower) and whose font's
// ascent is most of its size, counting the samples of a font measured on it.
let samples = 0;
let widths = 0;
beforeAll(() => {
  Konva.Util.createCanvasElement = () => {
    const state: Record<string, unknown> = { font: '10px sans-serif', fontKerning: 'auto' };
    const ctx = new Proxy(state, {
      get: (t, k: string) => {
        if (k === 'save') return () => samples++;
        if (k === 'measureText')
          return (s: string) => {
            widths++;
            const size = Number(/(\d+)px/.exec(String(t.font))?.[1] ?? 10);
            const glyph = (size / 2) * (String(t.font).includes('bold') ? 1.25 : 1) - (t.fontKerning === 'none' ? 0 : 0.1);
            return { width: [...s].length * glyph, fontBoundingBoxAscent: size * 0.8, fontBoundingBoxDescent: size * 0.2 };
          };
        return k in t ? t[k] : () => undefined;
      },
      set: (t, k: string, v) => ((t[k] = v), true),
    });
    return { style: {}, width: 0, height: 0, getContext: () => ctx } as unknown as HTMLCanvasElement;
  };
});
beforeEach(() => forgetMeasures());

/** What Konva laid out: lines and their widths, the box, the baseline. */
const layout = (t: Konva.Text) => ({ lines: t.textArr.map((l) => [l.text, l.width]), w: t.width(), h: t.height(), shift: (t as unknown as { _baselineShift: number })._baselineShift });

describe('texts measured once', () => {
  const cases: Array<[string, Konva.TextConfig, string[]]> = [
    ['a reading', { fontSize: 12 }, ['12.5 ℃', '12.6 ℃', '12.5 ℃', '']],
    ['bold, in another size', { fontSize: 16, fontStyle: 'bold' }, ['ON', 'OFF', 'ON']],
    ['wrapped in a fixed width', { fontSize: 10, width: 40 }, ['a long name of a pump', 'pump 2', 'a long name of a pump']],
    ['cut with an ellipsis', { fontSize: 10, width: 30, wrap: 'none', ellipsis: true }, ['123456789', '12', '123456789']],
    ['spaced letters', { fontSize: 10, letterSpacing: 2 }, ['abc', 'abcd', 'abc']],
    ['unkerned, justified', { fontSize: 10, width: 60, align: 'justify' }, ['a b c d e f g h', 'x y', 'a b c d e f g h']],
  ];
  it.each(cases)('lays %s out as Konva measures it', (_, config, texts) => {
    const plain = new Konva.Text({ ...config, text: texts[0] });
    const kept = new Konva.Text({ ...config, text: texts[0] });
    measureOnce(kept);
    for (const text of texts) {
      plain.text(text);
      kept.text(text);
      expect(layout(kept)).toEqual(layout(plain));
    }
  });

  it('measures a font again only where it was not measured before', () => {
    const a = new Konva.Text({ fontSize: 12, text: '1.0' });
    const b = new Konva.Text({ fontSize: 12, text: '1.0' });
    measureOnce(a);
    measureOnce(b);
    a.text('2.0');
    a.text('1.0');
    samples = 0;
    // Another text of the same font, and the first laid out again.
    b.text('2.0');
    b.text('1.0');
    a.text('2.0');
    expect(samples).toBe(0);
    b.fontSize(14);
    expect(samples).toBe(1);
    const plain = new Konva.Text({ fontSize: 14, text: '1.0' });
    expect(layout(b)).toEqual(layout(plain));
  });

  it('lays a string out once for the same font and box, each box its own', () => {
    const config: Konva.TextConfig = { fontSize: 10, width: 40 };
    const a = new Konva.Text({ ...config, text: 'x' });
    const b = new Konva.Text({ ...config, text: 'x' });
    const narrow = new Konva.Text({ ...config, width: 20, text: 'x' });
    const bold = new Konva.Text({ ...config, fontStyle: 'bold', text: 'x' });
    for (const t of [a, b, narrow, bold]) measureOnce(t);
    a.text('pump 2 running');
    widths = 0;
    b.text('pump 2 running');
    expect(widths).toBe(0);
    expect(b.textArr).toEqual(a.textArr);
    // Another width or weight wraps and measures otherwise: laid out anew, as Konva lays it out.
    for (const [t, over] of [[narrow, { width: 20 }], [bold, { fontStyle: 'bold' }]] as const) {
      t.text('pump 2 running');
      expect(layout(t)).toEqual(layout(new Konva.Text({ ...config, ...over, text: 'pump 2 running' })));
    }
    expect(widths).toBeGreaterThan(0);
  });
});
