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
  pollIntervalMs,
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

  // One tag "A": polled 1 at t=0, then a live 42 at t=10 s; a later read of
  // 7 from the cache or a tag map, read (request started) at `at`.
  const A = (v: unknown) => ({ AI: { A: { id: 'A', type: 'AI', value: v } } });
  const withLive = () => applyLive(applyPolled(emptyLiveState(), A(1), 0), [{ key: 'A', value: 42 }], 10_000);
  it.each<[string, 'cache' | 'map', number, number]>([
    ['a cache value read 1 s after the live value loses', 'cache', 11_000, 42],
    ['a cache value read 2.5 s after the live value applies', 'cache', 12_500, 7],
    ['a tag map read 1 s after the live value loses', 'map', 11_000, 42],
    ['a tag map read 2.5 s after the live value applies: an older live value never hides it', 'map', 12_500, 7],
    ['a cache read started before the live value arrived loses even when answered later', 'cache', 9_900, 42],
    ['a tag map read started before the live value arrived loses', 'map', 9_000, 42],
  ])('%s', (_, source, at, shown) => {
    const s = source === 'cache' ? applyCache(withLive(), { A: 7 }, at) : applyPolled(withLive(), A(7), at);
    expect(s.values.A).toBe(shown);
  });

  it('a tag map read before the one the store holds is dropped whole, and the newer one is kept', () => {
    const newer = applyPolled(emptyLiveState(), A(5), 2_000);
    const late = applyPolled(newer, { ...A(3), BO: { B: { id: 'B', type: 'BO', value: 1 } } }, 1_000);
    expect(late).toBe(newer);
    expect(late.tagMap).toEqual(A(5));
    const fresh = applyPolled(newer, A(6), 3_000);
    expect([fresh.values.A, fresh.tagMap, fresh.mapAt]).toEqual([6, A(6), 3_000]);
  });

  it('a live value after a cache value wins at once', () => {
    const s = applyLive(applyCache(applyPolled(emptyLiveState(), A(1), 0), { A: 7 }, 5_000), [{ key: 'A', value: 9 }], 5_001);
    expect(s.values.A).toBe(9);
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
    [{}, { A: 0 }, 'good'],
    [{ A: 'Good', B: 'TIMEOUT' }, {}, 'fault'],
    [{ A: 'bad' }, { A: 1 }, 'fault'],
    [{ A: 'Error' }, {}, 'fault'],
    [{ A: 'DISCONNECTED' }, {}, 'fault'],
    [{ A: 'uncertain' }, {}, 'good'],
    [{ A: 3 }, {}, 'good'],
  ])('signal state of qualities %j values %j is %s', (q, v, out) =>
    expect(signalState({ ...emptyLiveState(), qualities: q, values: v as never })).toBe(out),
  );
});

describe('poll worker interval', () => {
  it.each<[string, Record<string, unknown>, number]>([
    ['no settings', {}, 2000],
    ['an enabled TCP link of 5 s', { commType: 'tcp', tcpConfig: [{ interval: '5000' }] }, 5000],
    ['links faster than 2 s do not count', { commType: 'tcp', tcpConfig: [{ interval: '500' }, { interval: '3000' }] }, 3000],
    ['only links faster than 2 s', { commType: 'tcp', tcpConfig: [{ interval: '1000' }] }, 2000],
    ['the smallest among the enabled types', { commType: ['tcp', 'rtu'], tcpConfig: [{ interval: 8000 }], rtuConfig: [{ interval: 4000 }] }, 4000],
    ['a type not enabled does not count', { commType: 'rtu', tcpConfig: [{ interval: 2500 }], rtuConfig: [{ interval: 9000 }] }, 9000],
    ['a switched-off link does not count', { commType: 'tcp', tcpConfig: [{ interval: 2500, disabled: true }, { interval: 6000 }] }, 6000],
    ['enabled types as JSON text', { commType: '["restapi","lonworks"]', restapiConfig: [{ interval: 7000 }], lonworksConfig: [{ interval: 3000 }] }, 3000],
    ['an unreadable interval', { commType: 'tcp', tcpConfig: [{ interval: 'soon' }] }, 2000],
  ])('%s -> %d ms', (_, cfg, ms) => expect(pollIntervalMs(cfg)).toBe(ms));
});
