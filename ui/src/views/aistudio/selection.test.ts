import { describe, expect, it } from 'vitest';
import type { DraftRow } from './analysis';
import { importSummary, initialSelection, siteOf, visibleRows } from './selection';

const row = (id: string, type: string, address: string, check = ''): DraftRow =>
  ({ '태그 ID (Key)': id, '태그 이름 (Name)': `이름 ${id}`, '태그 종류 (Type)': type, '하드웨어 주소 (Address)': address, '확인 필요': check }) as DraftRow;

describe('draft row selection', () => {
  const rows = [row('a', 'AI', '40001'), row('b', 'BO', '1:00001'), row('c', 'AO', '40002', 'AO인데 주소가 input 영역'), row('d', 'VA', ''), row('e', 'AI', '40003')];
  const existing = new Set(['e']);
  it('starts with rows that have an address, are new and need no check', () => expect([...initialSelection(rows, existing)]).toEqual(['a', 'b']));
  it.each<['all' | 'check' | 'new', string, string[]]>([
    ['all', '', ['a', 'b', 'c', 'd', 'e']],
    ['check', '', ['c']],
    ['new', '', ['a', 'b', 'c', 'd']],
    ['all', '00001', ['b']],
    ['new', '이름 E', []],
  ])('shows %s rows matching "%s"', (filter, q, want) => expect(visibleRows(rows, existing, filter, q).rows.map((r) => r['태그 ID (Key)'])).toEqual(want));
  it('shows at most 1500 rows and says so', () => {
    const many = Array.from({ length: 1501 }, (_, i) => row(`t${i}`, 'AI', String(i)));
    expect(visibleRows(many, new Set(), 'all', '')).toMatchObject({ cut: true, rows: { length: 1500 } });
    expect(visibleRows(many.slice(1), new Set(), 'all', '').cut).toBe(false);
  });
  it('sums what an import adds', () =>
    expect(importSummary(rows.slice(0, 4))).toEqual({ total: 4, byType: [['AI', 1], ['BO', 1], ['AO', 1], ['VA', 1]], outputs: 2, virtual: 1, warned: 1 }));
  it.each([['C:\\sites\\한빛\\', '한빛'], ['/s/a', 'a'], ['', '현장']])('site of %s is %s', (f, want) => expect(siteOf(f)).toBe(want));
});
