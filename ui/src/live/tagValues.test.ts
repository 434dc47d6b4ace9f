import { describe, expect, it } from 'vitest';
import {
  applyCache,
  applyLive,
  applyPolled,
  emptyLiveState,
  mergeCacheIntoTags,
  normalizeLive,
  normalizePolled,
  scaleValue,
  signalState,
} from './tagValues';

describe('value normalisation', () => {
  it.each<[unknown, unknown]>([
    [12.5, 12.5],
    ['12.5', 12.5],
    ['TRUE', 1],
    ['on', 0],
    [true, 1],
    [null, 0],
  ])('live %j -> %j', (v, out) => expect(normalizeLive(v)).toBe(out));

  it.each<[unknown, unknown]>([
    [true, 1],
    [false, 0],
    ['', 0],
    ['  ', 0],
    ['3', 3],
    ['점검중', '점검중'],
  ])('polled %j -> %j', (v, out) => expect(normalizePolled(v)).toBe(out));

  it('a text tag keeps its text from every source', () => {
    const m = { type: 'SV' };
    expect(normalizePolled('42', m)).toBe('42');
    expect(normalizeLive('정상', m)).toBe('정상');
  });

  it.each<[number, object, number]>([
    [10, { scale: 0.1 }, 1],
    [7, { scale: 0.1 }, 0.7],
    [1234, { scale: 0.01 }, 12.3],
    [5, { scale: 1 }, 5],
    [5, { scale: 2, read_expr: 'x*3' }, 5],
    [3.14159, {}, 3.14159],
  ])('scale %d with %j -> %d', (v, m, out) => expect(scaleValue(v, m)).toBe(out));
});

describe('merging sources', () => {
  const tags = {
    AI: { T1: { id: 'T1', name: 'temp', type: 'AI', value: '20', scale: 0.1 } },
    SV: { S1: { id: 'S1', type: 'SV', value: '정상' } },
  };

  it('the worker merges cache values into the tag lists', () => {
    const merged = mergeCacheIntoTags(tags, { T1: 250 });
    expect(merged.AI.T1.value).toBe(250);
    expect(merged.SV.S1.value).toBe('정상');
  });

  it('polled values are scaled and text tags stay text', () => {
    const s = applyPolled(emptyLiveState(), tags, 0);
    expect(s.values).toEqual({ T1: 2, S1: '정상' });
    // The cache carries numbers only; it must not turn the text tag into 0.
    expect(applyCache(s, { S1: 0, T1: 30 }, 10).values).toEqual({ T1: 3, S1: '정상' });
  });

  it('a live value 1 s old wins over the cache; after 2.5 s the cache applies again', () => {
    let s = applyPolled(emptyLiveState(), { AI: { A: { id: 'A', type: 'AI', value: 1 } } }, 0);
    s = applyLive(s, [{ key: 'A', value: 42 }], 10_000);
    expect(applyCache(s, { A: 7 }, 11_000).values.A).toBe(42);
    expect(applyPolled(s, { AI: { A: { id: 'A', type: 'AI', value: 7 } } }, 11_000).values.A).toBe(42);
    expect(applyCache(s, { A: 7 }, 12_500).values.A).toBe(7);
  });

  it('an unchanged poll keeps the same state object', () => {
    const s = applyPolled(emptyLiveState(), tags, 0);
    expect(applyPolled(s, tags, 5)).toBe(s);
    expect(applyCache(s, { T1: 20 }, 5)).toBe(s);
  });

  it.each<[Record<string, unknown>, Record<string, unknown>, string]>([
    [{}, {}, 'idle'],
    [{ A: 'Good' }, {}, 'good'],
    [{}, { A: 1 }, 'good'],
    [{ A: 'Good', B: 'TIMEOUT' }, {}, 'fault'],
  ])('signal state of qualities %j values %j is %s', (q, v, out) =>
    expect(signalState({ ...emptyLiveState(), qualities: q, values: v as never })).toBe(out),
  );
});
