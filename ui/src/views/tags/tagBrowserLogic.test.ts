import { describe, expect, it } from 'vitest';
import {
  filterCounts,
  findCurrent,
  initialGroup,
  kindCaption,
  newVirtualKey,
  tagRows,
  virtualKindsFor,
  virtualTagRecord,
  visibleRows,
} from './tagBrowserLogic';

const map = {
  AI: { T1: { id: 'T1', name: 'Supply Temp', type: 'AI' }, T2: { id: 'T2', name: '환기 온도', type: 'AI' } },
  BO: { F1: { id: 'F1', name: 'Fan', type: 'BO' } },
  VD: { v_dig_0001: { key: 'v_dig_0001', name: 'Mode' } },
  SV: { S1: { id: 'S1', name: 'Status', type: 'SV' } },
};
const rows = tagRows(map);

describe('tag browser', () => {
  it('lists every tag with its kind, from the type or else the group', () => {
    expect(rows.map((r) => [r.id, r.kind])).toEqual([
      ['T1', 'AI'], ['T2', 'AI'], ['F1', 'BO'], ['v_dig_0001', 'VD'], ['S1', 'SV'],
    ]);
    expect(kindCaption('AV')).toBe('아날로그가상(VA)');
    expect(kindCaption('XYZ')).toBe('XYZ');
  });

  it.each<[string, string, string[]]>([
    ['all', '', ['T1', 'T2', 'F1', 'v_dig_0001', 'S1']],
    ['input', '', ['T1', 'T2']],
    ['output', '', ['F1']],
    ['digital', '', ['F1', 'v_dig_0001']],
    ['group:SV', '', ['S1']],
    ['all', 'TEMP', ['T1']],
    ['all', '온도', ['T2']],
    ['all', 'bo', ['F1']],
    ['input', 'fan', []],
  ])('filter %s search %j', (f, q, ids) => expect(visibleRows(rows, f, q).map((r) => r.id)).toEqual(ids));

  it('counts each filter and group', () => {
    expect(filterCounts(rows)).toMatchObject({ all: 5, input: 2, output: 1, analog: 2, digital: 2, 'group:AI': 2 });
  });

  it('finds the current tag by id, key or name and opens its group', () => {
    expect(findCurrent(rows, 'T2')?.id).toBe('T2');
    expect(findCurrent(rows, 'Fan')?.id).toBe('F1');
    expect(findCurrent(rows, 'v_dig_0001')?.name).toBe('Mode');
    expect(findCurrent(rows, 'nothing')).toBeNull();
    expect(initialGroup(rows, findCurrent(rows, 'Fan'), ['ai'])).toBe('BO');
    expect(initialGroup(rows, null, ['zz', 'sv'])).toBe('SV');
  });

  it('offers only the allowed virtual kinds', () => {
    expect(virtualKindsFor(['VD']).map((k) => k.kind)).toEqual(['VD']);
    expect(virtualKindsFor(undefined)).toHaveLength(3);
  });

  it('draws a virtual key again while a tag has it', () => {
    const draws = [0.0001, 0.0001, 0.4321];
    const key = newVirtualKey('v_dig_', new Set(['v_dig_0001']), () => draws.shift()!);
    expect(key).toBe('v_dig_4321');
    expect(virtualTagRecord('v_str_0002', '  상태 ', 'SV', '')).toEqual({
      key: 'v_str_0002', name: '상태', type: 'SV', address: 'SV:virtual', value: '0',
    });
  });
});
