import { describe, expect, it } from 'vitest';
import type { TagMap } from '../../api/tags';
import { HEARTBEAT_MS, forwardRequest, telemetryTick, type LastSending } from './telemetryPayload';

const tags: TagMap = {
  AI: {
    T1: { id: 'T1', name: '공급 온도', type: 'AI', alias: 'temp_01', mobile_expose: true, value: '21.5' },
    T2: { id: 'T2', name: '환기 온도', type: 'AI', alias: 'temp_02', mobile_expose: 1, value: null },
    T3: { id: 'T3', name: '숨김', type: 'AI', alias: 'hidden', mobile_expose: false, value: '5' },
    T4: { id: 'T4', name: '별칭 없음', type: 'AI', alias: '', mobile_expose: true, value: '9' },
  },
  BI: { P1: { id: 'P1', name: '펌프', alias: 'pump', mobileExpose: 'true', value: 'RUN' } },
};

const at = (values: Record<string, number | string>, ms: number): LastSending => ({ values, at: ms });

describe('telemetry tick', () => {
  it('sends the exposed, aliased tags with a value, live value first, and a heartbeat on the first tick', () => {
    const r = telemetryTick({ tags, live: { T2: 18.25 }, siteId: 7, now: 1000, last: null });
    expect(r.sends).toEqual([
      {
        kind: 'telemetry',
        body: {
          siteId: 7,
          data: { temp_01: 21.5, temp_02: 18.25, pump: 'RUN' },
          meta: { temp_01: { type: 'AI', name: '공급 온도' }, temp_02: { type: 'AI', name: '환기 온도' }, pump: { type: 'BI', name: '펌프' } },
        },
      },
      { kind: 'heartbeat', body: { siteId: 7 } },
    ]);
    expect(r.last).toEqual(at({ temp_01: 21.5, temp_02: 18.25, pump: 'RUN' }, 1000));
  });

  const base = { temp_01: 21.5, pump: 'RUN' };
  it.each([
    ['nothing moved, heartbeat not due', { T1: 21.5, P1: 'RUN' }, 10_000, []],
    ['a number moved by less than 0.01', { T1: 21.509, P1: 'RUN' }, 10_000, []],
    ['a number moved by 0.01', { T1: 21.51, P1: 'RUN' }, 10_000, ['telemetry']],
    ['a text changed', { T1: 21.5, P1: 'STOP' }, 10_000, ['telemetry']],
    ['a number became text', { T1: '21.5', P1: 'RUN' }, 10_000, ['telemetry']],
    ['an alias of the last sending is gone', { T1: 21.5 }, 10_000, ['telemetry']],
    ['a new alias appears', { T1: 21.5, P1: 'RUN', T2: 3 }, 10_000, ['telemetry']],
    ['unchanged for 30 s: only a heartbeat', { T1: 21.5, P1: 'RUN' }, HEARTBEAT_MS, ['heartbeat']],
    ['changed and due: both', { T1: 30, P1: 'RUN' }, HEARTBEAT_MS + 1, ['telemetry', 'heartbeat']],
  ] as const)('%s', (_name, live, after, kinds) => {
    const map: TagMap = { AI: { T1: { ...tags.AI.T1, value: null }, T2: { ...tags.AI.T2 } }, BI: { P1: { ...tags.BI.P1, value: null } } };
    const r = telemetryTick({ tags: map, live, siteId: 1, now: 5000 + after, last: at(base, 5000) });
    expect(r.sends.map((s) => s.kind)).toEqual(kinds);
    // The clock restarts only when something was sent.
    expect(r.last?.at).toBe(kinds.length ? 5000 + after : 5000);
  });

  it('sends nothing, and forgets nothing, when no exposed tag has a value', () => {
    const last = at(base, 0);
    const r = telemetryTick({ tags: { AI: { T2: tags.AI.T2, T3: tags.AI.T3 } }, live: {}, siteId: 1, now: 99_000, last });
    expect(r).toEqual({ sends: [], last });
  });

  it('reads a stored value as a number when it is one, else as text', () => {
    const r = telemetryTick({
      tags: { AV: { a: { id: 'a', alias: 'n', mobile_expose: true, value: ' 12 ' }, b: { id: 'b', alias: 's', mobile_expose: true, value: '12a' } } },
      live: {},
      siteId: 1,
      now: 0,
      last: null,
    });
    expect(r.sends[0].body.data).toEqual({ n: 12, s: '12a' });
  });

  it('signs the relay request with the site key, or not at all', () => {
    expect(forwardRequest('https://x/edge/heartbeat', { siteId: 1 }, 'vt_abc')).toEqual({ url: 'https://x/edge/heartbeat', body: { siteId: 1 }, authorization: 'Bearer vt_abc' });
    expect(forwardRequest('u', {}, null).authorization).toBe('');
  });
});
