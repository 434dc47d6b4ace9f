import { describe, expect, it } from 'vitest';
import { fitScale } from './fitScale';

describe('a page scaled into its area', () => {
  const page = { width: 1920, height: 1080 };
  it.each([
    ['a phone held upright fits the width', { width: 390, height: 700 }, 390 / 1920, false],
    ['a phone on its side fits the width and scrolls', { width: 844, height: 300 }, 844 / 1920, true],
    ['a tablet held upright fits the width', { width: 820, height: 1000 }, 820 / 1920, false],
    ['a short narrow area scrolls instead of shrinking', { width: 382, height: 150 }, 382 / 1920, true],
    ['a wide window shows the whole page, bounded by the height', { width: 1280, height: 600 }, 600 / 1080, false],
    ['a wide window shows the whole page, bounded by the width', { width: 1600, height: 1200 }, 1600 / 1920, false],
    ['a collapsed area keeps the smallest scale', { width: 0, height: 0 }, 0.05, true],
  ])('%s', (_what, area, scale, scrolls) => {
    const f = fitScale(area, page);
    expect(f.scale).toBeCloseTo(scale, 6);
    expect(f.scrolls).toBe(scrolls);
  });

  it('a phone width draws a full-HD page at about a fifth, not at the width left beside a side list', () => {
    expect(fitScale({ width: 390, height: 640 }, page).scale).toBeGreaterThan(0.19);
  });
});
