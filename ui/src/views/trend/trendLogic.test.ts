// The zone of a site with a daylight-saving change, set before any date is
// made, so the range arithmetic below meets a 23- and a 25-hour day.
process.env.TZ = 'America/New_York';

import { describe, expect, it } from 'vitest';
import {
  axisLabel,
  chartCsv,
  chartCsvName,
  chartRange,
  checkCustom,
  demoSeries,
  emptySeries,
  localText,
  paneOf,
  pensFromModels,
  presetRange,
  seriesOf,
  thin,
  withoutOutlier,
  withoutOutliers,
  type HistoryRow,
  type Pen,
  type Preset,
} from './trendLogic';
import { reportStep, stepRows, checkReport, reportColumns, reportCsv, searchRows, type Period } from './reportLogic';

const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s);
const span = (r: { start: Date; end: Date }) => [localText(r.start), localText(r.end)];

describe('thinning', () => {
  const rows = (n: number, v: (i: number) => number) => Array.from({ length: n }, (_, i) => ({ i, v: v(i) }));
  const get = (r: { v: number }) => r.v;

  it.each([
    [2000, 2000],
    [2001, 1001],
    [4500, 1500],
    [100000, 2000],
  ])('%i rows become %i', (n, kept) => {
    expect(thin(rows(n, (i) => Math.sin(i / 50) * 0.5 + (i % 3 === 0 ? 0 : 0.1)), []).length).toBe(kept);
  });

  it('keeps every third of 4500 rows and swaps in the rows of each pen\'s extremes', () => {
    // The spike sits on a row that every-third-row would skip.
    const r = rows(4500, (i) => (i === 1001 ? 999 : i === 2999 ? -999 : 1));
    const out = thin(r, [get]);
    expect(out.length).toBe(1500);
    expect(out.map((x) => x.v)).toContain(999);
    expect(out.map((x) => x.v)).toContain(-999);
    expect(out[0].i).toBe(0);
    expect(out[1].i).toBe(3);
    // The stretch of the spike is stood for by the spike's row, nothing else moves.
    expect(out[333].i).toBe(1001);
    expect(out[334].i).toBe(1002);
  });
});

describe('outliers', () => {
  it.each([
    [110, 0, 100, 110],
    [121, 0, 100, null],
    [-21, 0, 100, null],
    [-20, 0, 100, -20],
    [75, undefined, 50, 75],
    [76, undefined, 50, null],
    [1e9, undefined, undefined, 1e9],
    [1e9, 0, undefined, 1e9],
    [50, '0', '100', 50],
    [Number.NaN, 0, 100, null],
  ])('%s with range %s..%s gives %s', (v, min, max, want) => {
    expect(withoutOutlier(v, min, max)).toBe(want);
  });
});

describe('query range in local time', () => {
  it.each<[Preset, Date, string, string]>([
    // Sunday: the Monday six days before to that Sunday's last second.
    ['thisWeek', at(2026, 12, 20, 15), '2026-12-14T00:00:00', '2026-12-20T23:59:59'],
    ['lastWeek', at(2026, 12, 20, 15), '2026-12-07T00:00:00', '2026-12-13T23:59:59'],
    ['thisWeek', at(2026, 12, 14, 0, 0, 1), '2026-12-14T00:00:00', '2026-12-20T23:59:59'],
    ['today', at(2026, 12, 31, 23, 59), '2026-12-31T00:00:00', '2026-12-31T23:59:59'],
    ['yesterday', at(2027, 1, 1, 0, 5), '2026-12-31T00:00:00', '2026-12-31T23:59:59'],
    ['yesterday', at(2026, 3, 1, 9), '2026-02-28T00:00:00', '2026-02-28T23:59:59'],
    ['thisMonth', at(2028, 2, 10), '2028-02-01T00:00:00', '2028-02-29T23:59:59'],
    ['lastMonth', at(2027, 1, 15), '2026-12-01T00:00:00', '2026-12-31T23:59:59'],
    ['lastMonth', at(2026, 3, 31), '2026-02-01T00:00:00', '2026-02-28T23:59:59'],
    ['last7', at(2026, 3, 3, 12), '2026-02-25T00:00:00', '2026-03-03T23:59:59'],
    ['last30', at(2026, 1, 15), '2025-12-17T00:00:00', '2026-01-15T23:59:59'],
    // Spring forward (8 March 2026 here): the day is 23 hours long, still midnight to its last second.
    ['today', at(2026, 3, 8, 12), '2026-03-08T00:00:00', '2026-03-08T23:59:59'],
    ['yesterday', at(2026, 11, 2, 12), '2026-11-01T00:00:00', '2026-11-01T23:59:59'],
  ])('%s at %s', (p, now, start, end) => {
    expect(span(presetRange(p, now))).toEqual([start, end]);
  });

  it('the fixed ranges end now and the year starts on 1 January', () => {
    const now = at(2026, 3, 8, 12, 30);
    // The last 24 hours across the spring-forward gap are 25 wall-clock hours.
    expect(span(chartRange('1d', now))).toEqual(['2026-03-07T11:30:00', '2026-03-08T12:30:00']);
    expect(span(chartRange('1h', at(2026, 1, 1, 0, 20)))).toEqual(['2025-12-31T23:20:00', '2026-01-01T00:20:00']);
    expect(span(chartRange('1y', now))).toEqual(['2026-01-01T00:00:00', '2026-03-08T12:30:00']);
    expect(span(chartRange('1m', at(2026, 3, 1, 0, 0)))).toEqual(['2026-01-30T00:00:00', '2026-03-01T00:00:00']);
    expect(span(chartRange('custom', now, { start: null, end: at(2026, 3, 8) }))).toEqual(['2026-03-08T11:30:00', '2026-03-08T12:30:00']);
  });

  it('checks the custom range: both ends, order, and at most 365 calendar days', () => {
    expect(checkCustom(null, at(2026, 1, 1))).toBe('trend.err.bothDates');
    expect(checkCustom(at(2026, 1, 2), at(2026, 1, 1))).toBe('trend.err.endBeforeStart');
    expect(checkCustom(at(2026, 1, 1), at(2027, 1, 1))).toBeNull();
    expect(checkCustom(at(2026, 1, 1), at(2027, 1, 1, 0, 0, 1))).toBe('trend.err.maxYear');
    // A span containing the fall-back day is one real hour longer, not a day longer.
    expect(checkCustom(at(2025, 11, 3), at(2026, 11, 3))).toBeNull();
  });
});

describe('series of an answer', () => {
  it('places stored local times on the time axis through the zone, gaps and texts read as the route sends them', () => {
    const s = seriesOf(
      [
        { time: '2026-03-08 01:30:00', T1: 1, P1: '2.5' },
        // 02:00-03:00 does not exist on this night: the next stored hour is one real hour later.
        { time: '2026-03-08 03:30:00', T1: null },
        { time: '2026-11-01 00:59:59', P1: 'x' },
        { time: '2026-11-01 01:00:00', T1: 4 },
        { nottime: 1 },
      ],
      ['T1', 'P1'],
    );
    expect(s.times).toEqual(['2026-03-08 01:30:00', '2026-03-08 03:30:00', '2026-11-01 00:59:59', '2026-11-01 01:00:00']);
    expect(s.xs[1] - s.xs[0]).toBe(3600);
    expect(s.xs[3] - s.xs[2]).toBe(1);
    expect(s.xs[0]).toBe(at(2026, 3, 8, 1, 30).getTime() / 1000);
    expect([...s.values.T1]).toEqual([1, NaN, NaN, 4]);
    expect([...s.values.P1]).toEqual([2.5, NaN, NaN, NaN]);
  });

  it('turns outliers into gaps only in the columns of tags with a range', () => {
    const s = seriesOf([{ time: '2026-01-01 00:00:00', A: 121, B: 121 }, { time: '2026-01-01 00:00:01', A: 110, B: 5000 }], ['A', 'B']);
    const c = withoutOutliers(s, [{ key: 'A', min: 0, max: 100 }]);
    expect([...c.values.A]).toEqual([NaN, 110]);
    expect(c.values.B).toBe(s.values.B);
  });
});

describe('axis labels and CSV', () => {
  it.each([
    ['1h', '09:05'],
    ['1d', '09:05'],
    ['1m', '3/7'],
    ['1y', '3/7'],
    ['custom', '3/7 09:05'],
  ] as const)('%s labels a row %s', (range, label) => {
    expect(axisLabel('2026-03-07 09:05:33', range)).toBe(label);
  });

  it('writes a BOM, the pen heads and empty cells for missing values; demo pens say so', () => {
    const pens = [
      { key: 'T1', name: '공급, 온도', unit: '℃' },
      { key: 'P1', name: 'P1', unit: '' },
    ] as Pen[];
    const rows = [{ time: '2026-03-07 09:05:00', T1: 21.5, P1: null }] as HistoryRow[];
    expect(chartCsv(pens, seriesOf(rows, ['T1', 'P1']), '1h', '[데모]')).toBe('\uFEFF시간,"공급, 온도 (℃)",P1 ()\r\n09:05,21.5,\r\n');
    const demo = demoSeries('1d', at(2026, 3, 7, 12), () => 0.5);
    expect(demo.series.times.length).toBe(144);
    expect(chartCsv(demo.pens, emptySeries(), '1d', '[데모]').split('\r\n')[0]).toBe('\uFEFF시간,[데모] 온도 (℃),[데모] 압력 (MPa),[데모] 유량 (m³/h)');
    expect(chartCsvName(at(2026, 3, 7, 9, 5))).toBe('trend_20260307_0905.csv');
  });
});

describe('pens from models', () => {
  it('finds each tag by group and id, else in any group, and colours by count', () => {
    const map = { AI: { T1: { name: '온도', unit: '℃' } }, BO: { F1: { name: '팬' } } };
    const existing = Array.from({ length: 9 }, () => ({}) as Pen);
    const pens = pensFromModels([{ name: 'm', unit: 'kW', tags: ['AI:T1', { tagType: 'AI', tagKey: 'F1' }, 'GONE'] }], map, existing, 1, () => 0.1);
    expect(pens.map((p) => [p.key, p.name, p.unit, p.tagType, p.color, p.groupId])).toEqual([
      ['T1', '온도', '℃', 'AI', '#a855f7', 1],
      ['F1', '팬', 'kW', 'BO', '#0ea5e9', 1],
      ['GONE', 'GONE', 'kW', '', '#8b5cf6', 1],
    ]);
    expect(pens[0].id).toMatch(/^[0-9a-z]{8}$/);
    expect(paneOf({ ...pens[0], groupId: 3 }, 5, 2)).toBe(1);
    expect(paneOf(pens[0], 5, 4)).toBe(1);
  });
});

describe('report rows', () => {
  // Every 5 minutes over a day, in the stored text form.
  const fiveMinutes = Array.from({ length: 288 }, (_, i) => ({
    time: `2026-03-07 ${String(Math.floor(i / 12)).padStart(2, '0')}:${String((i % 12) * 5).padStart(2, '0')}:00`,
    T1: i,
  })) as HistoryRow[];

  it.each<[Period, number]>([
    ['hour', 24],
    ['all', 288],
    ['day', 1],
  ])('%s over a 5-minute model keeps %i rows', (period, n) => {
    const kept = stepRows(fiveMinutes, reportStep(period, [{ interval: '5분' }]));
    expect(kept.length).toBe(n);
    if (period === 'hour') expect(kept.map((r) => r.time.slice(11, 16))).toEqual(Array.from({ length: 24 }, (_, h) => `${String(h).padStart(2, '0')}:00`));
  });

  it('walks the fall-back and spring-forward nights by the wall clock: no row dropped or doubled', () => {
    // Stored times are wall-clock texts; 01:00-02:00 on the fall-back night
    // exists once in the text, and 02:00-03:00 on the spring-forward night not at all.
    const night = ['2026-11-01 00:00:00', '2026-11-01 01:00:00', '2026-11-01 02:00:00', '2026-03-08 01:00:00', '2026-03-08 03:00:00', '2026-03-08 04:00:00'].map(
      (time, i) => ({ time, T1: i }) as HistoryRow,
    );
    expect(stepRows(night, 3600).map((r) => r.time)).toEqual([
      '2026-03-08 01:00:00',
      '2026-03-08 03:00:00',
      '2026-03-08 04:00:00',
      '2026-11-01 00:00:00',
      '2026-11-01 01:00:00',
      '2026-11-01 02:00:00',
    ]);
  });

  it('checks the query and exports what it shows', () => {
    const map = { AI: { T1: { name: '온도', alias: '공급온도', unit: '℃' }, T2: { name: '습도' } } };
    const cols = reportColumns([{ name: 'a', tags: ['T1', 'T2'] }, { name: 'b', tags: ['T1'] }], map);
    expect(cols.map((c) => c.head)).toEqual(['공급온도 (℃)', '습도']);
    expect(checkReport([], at(2026, 1, 1), at(2026, 1, 2))).toBe('report.err.noTags');
    expect(checkReport(cols, at(2026, 1, 2), at(2026, 1, 2))).toBe('report.err.endBeforeStart');
    expect(checkReport(cols, at(2026, 1, 1), at(2027, 1, 2))).toBe('report.err.maxYear');
    const rows = [{ time: '2026-03-07 01:00:00', T1: 1.234, T2: null }] as HistoryRow[];
    expect(reportCsv(cols, rows)).toBe('\uFEFFTime,공급온도 (℃),습도\r\n2026-03-07 01:00:00,1.234,\r\n');
    expect(searchRows(rows, cols, '1.23').length).toBe(1);
    expect(searchRows(rows, cols, '1.234').length).toBe(0);
    expect(searchRows(rows, cols, '03-07 01').length).toBe(1);
  });
});
