import { describe, expect, it } from 'vitest';
import type { Page } from '../../pages/model';
import { FIRST_SORT, countsOf, nextSort, pageOfTag, rowTint, rulesOfSetting, storedRows, visibleRows, type AlarmRow, type SeverityFilter, type Sort } from './alarmListLogic';

const row = (id: string, extra: Partial<AlarmRow>): AlarmRow => ({
  id,
  originalAlarmId: id,
  timestamp: '2026. 1. 1. 00:00:00',
  severity: '경고',
  alarmName: `name ${id}`,
  tagName: `T${id}`,
  message: `m${id}`,
  acknowledged: false,
  isClearEvent: false,
  ...extra,
});

const rows = [
  row('a', { timestamp: '2026. 1. 5. 9:00:00', severity: '위험', alarmName: 'Boiler', message: '보일러 과열' }),
  row('b', { timestamp: '2026. 1. 12. 08:00:00', severity: '경고', alarmName: 'alpha', acknowledged: true }),
  row('c', { timestamp: '2026. 1. 5. 10:00:00', severity: '해지', alarmName: 'Chiller', isClearEvent: true, acknowledged: true }),
  row('d', { timestamp: '2026. 1. 7. 10:00:00', severity: '위험', alarmName: 'beta', tagName: 'TANK_LV' }),
];
const ids = (r: AlarmRow[]) => r.map((x) => x.id).join('');

describe('alarm list', () => {
  it('counts all, danger, warning and unacknowledged', () => {
    expect(countsOf(rows)).toEqual({ all: 4, danger: 2, warning: 1, unacked: 2 });
  });

  it.each<[string, SeverityFilter, string, Sort, string]>([
    ['newest first at start (times of unpadded days and hours)', 'all', '', FIRST_SORT, 'bdca'],
    ['name ascending ignoring case', 'all', '', { key: 'alarmName', desc: false }, 'bdac'],
    ['severity ascending', 'all', '', { key: 'severity', desc: false }, 'badc'],
    ['severity descending is the reverse', 'all', '', { key: 'severity', desc: true }, 'cadb'],
    ['acknowledged last', 'all', '', { key: 'acknowledged', desc: false }, 'adbc'],
    ['danger only', '위험', '', FIRST_SORT, 'da'],
    ['search over the tag ignoring case', 'all', 'tank', FIRST_SORT, 'd'],
    ['search over the message', 'all', '과열', FIRST_SORT, 'a'],
    ['search and filter together', '경고', 'boiler', FIRST_SORT, ''],
  ])('%s', (_name, filter, search, sort, expected) => {
    expect(ids(visibleRows(rows, filter, search, sort))).toBe(expected);
  });

  it('reverses the sorted column and sorts another ascending', () => {
    expect(nextSort(FIRST_SORT, 'timestamp')).toEqual({ key: 'timestamp', desc: false });
    expect(nextSort({ key: 'severity', desc: false }, 'severity')).toEqual({ key: 'severity', desc: true });
    expect(nextSort({ key: 'severity', desc: true }, 'tagName')).toEqual({ key: 'tagName', desc: false });
  });

  it('tints only unacknowledged raise entries, unknown severities yellow', () => {
    expect(rows.map(rowTint)).toEqual(['#ef44441a', undefined, undefined, '#ef44441a']);
    expect(rowTint(row('x', { severity: 'Critical' }))).toBe('#eab3081a');
  });
});

describe('stored alarm rows', () => {
  it.each<[string, Record<string, unknown>, string]>([
    ['the rule on the tag names it', { tag_id: 'T1', message: 'x 발생' }, 'Rule one'],
    ['else the message without " 발생"', { tag_id: 'T9', message: '탱크 고수위 발생' }, '탱크 고수위'],
    ['else without " 해지"', { tag_id: 'T9', message: '탱크 고수위 해지' }, '탱크 고수위'],
    ['else the tag', { tag_id: 'T9', message: '' }, 'T9'],
  ])('%s', (_name, stored, name) => {
    const [r] = storedRows([{ id: 42, start_time: '2026-01-01 10:00:00', end_time: '', priority: '위험', ack: false, ...stored }], rulesOfSetting('[{"name":"Rule one","tagName":"T1"}]'));
    expect(r.alarmName).toBe(name);
    expect([r.id, r.originalAlarmId, r.severity, r.acknowledged]).toEqual(['42', '42', '위험', false]);
  });

  it('reads the stored rule setting leniently', () => {
    expect(rulesOfSetting(null)).toEqual([]);
    expect(rulesOfSetting('not json')).toEqual([]);
    expect(rulesOfSetting([{ name: 'a' }])).toEqual([{ name: 'a' }]);
  });
});

describe('page of a tag', () => {
  const pages: Page[] = [
    { id: 'p1', name: 'one', components: [{ id: 'c', type: 'Label', x: 0, y: 0, tags: { val: 'OTHER' } }] },
    { id: 'p2', name: 'two', components: [{ id: 'c', type: 'Label', x: 0, y: 0, tags: { val: 'T1', actionValue: 'T3' } }] },
    { id: 'p3', name: 'three', type: 'dashboard', components: [], logic: { nodes: [{ id: 'n', config: { tagId: 'T4' } }] } },
  ];
  it.each<[string, string, string | null]>([
    ['a bound component', 'T1', 'p2'],
    ['a logic node of the page', 'T2', 'p1'],
    ['a dashboard page by its own nodes', 'T4', 'p3'],
    ['a button value is no binding', 'T3', null],
    ['nowhere', 'T5', null],
  ])('%s', (_name, tag, page) => {
    expect(pageOfTag(pages, { p1: { nodes: [{ id: 'n', config: { tagId: 'T2' } }] } }, tag)).toBe(page);
  });
});
