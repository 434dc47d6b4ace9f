import { describe, expect, it } from 'vitest';
import { housekeepingIntervalMs, trimCaches } from './housekeeping';

const mapOf = (n: number) => new Map(Array.from({ length: n }, (_, i) => [`k${i}`, i]));

describe('memory housekeeping', () => {
  it('runs every 3 minutes in edit routes and every 10 minutes otherwise', () => {
    expect([housekeepingIntervalMs(true), housekeepingIntervalMs(false)]).toEqual([180_000, 600_000]);
  });

  it.each<[number, number, number, number]>([
    [50, 100, 50, 100],
    [51, 101, 0, 50],
    [10, 250, 10, 50],
  ])('text cache %d and images %d -> %d and %d', (texts, imgs, textsLeft, imgsLeft) => {
    const t = mapOf(texts);
    const i = mapOf(imgs);
    trimCaches(t, i);
    expect([t.size, i.size]).toEqual([textsLeft, imgsLeft]);
  });

  it('keeps the newest images', () => {
    const i = mapOf(101);
    trimCaches(new Map(), i);
    expect([...i.keys()][0]).toBe('k51');
    expect([...i.keys()].at(-1)).toBe('k100');
  });
});
