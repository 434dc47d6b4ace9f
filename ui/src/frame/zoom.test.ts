import { describe, expect, it } from 'vitest';
import { nextZoom, zoomKey } from './zoom';

describe('canvas zoom', () => {
  it.each([
    [100, 'in', 110],
    [190, 'in', 200],
    [200, 'in', 200],
    [110, 'out', 100],
    [100, 'out', 100],
    [173, 'in', 180],
    [173, 'out', 160],
    [250, 'out', 190],
    [40, 'in', 110],
    [NaN, 'in', 100],
    [180, 'reset', 100],
  ] as const)('%d %s -> %d', (from, how, want) => {
    expect(nextZoom(from, how)).toBe(want);
  });

  it.each([
    [{ key: '=', ctrlKey: true }, 'in'],
    [{ key: '+', ctrlKey: true }, 'in'],
    [{ key: '-', metaKey: true }, 'out'],
    [{ key: '0', ctrlKey: true }, 'reset'],
    [{ key: '=' }, null],
    [{ key: '=', ctrlKey: true, altKey: true }, null],
    [{ key: 'z', ctrlKey: true }, null],
  ])('%j -> %s', (e, want) => {
    expect(zoomKey({ ctrlKey: false, metaKey: false, altKey: false, ...e })).toBe(want);
  });
});
