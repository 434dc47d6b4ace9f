import { describe, expect, it } from 'vitest';
import {
  DASHBOARDS,
  alarmSummary,
  alarmTime,
  dashAlarms,
  defectRate,
  hubLog,
  metricSlots,
  navTarget,
  planAchievement,
  ringValue,
  safeFrameUrl,
  slotValue,
  stateShares,
  statusSlots,
  takeoverOf,
  valueText,
} from './dashboardLogic';

const live: Record<string, unknown> = { P: 1234.567, T: '21.5', B: true, OFF: false, EMPTY: '', WORD: 'OK', RUN: 1, STOP: 0, TXT: 'abc' };
const read = (id: string) => live[id];

describe('slot formatting', () => {
  it.each([
    [1234.567, '1,234.57'],
    ['21.5', '21.5'],
    [true, '1'],
    [false, '0'],
    ['', '-'],
    [undefined, '-'],
    [null, '-'],
    ['OK', 'OK'],
    [-0.005, '-0.01'],
  ])('%j → %s', (raw, shown) => expect(valueText(slotValue(raw))).toBe(shown));

  it('labels and units from the options, former keys, or the defaults; "-" without a tag whatever the unit', () => {
    const slots = metricSlots('_native_matrix', { metric1Tag: 'P', metric2Label: '온도', metric2Tag: 'T', metric3Unit: '', metric3Tag: 'T', metric4Unit: 'pct' }, read);
    expect(slots.map((s) => [s.label, s.text])).toEqual([
      ['TOTAL POWER', '1,234.57 kW'],
      ['온도', '21.5 °C'],
      ['FACILITY HUMIDITY', '21.5'],
      ['PRODUCTION YIELD', '-'],
    ]);
    expect(metricSlots('_native_cyber', { loadLabel: '부하', metric2Label: '메모리' }, read).map((s) => s.label)).toEqual(['부하', '메모리', '네트워크 동기화율']);
    expect(metricSlots('_native_cyber', { loadLabel: '부하', metric1Label: '새 이름' }, read)[0].label).toBe('새 이름');
    // The building twin writes "%" without the blank.
    expect(metricSlots('_native_building_twin', { metric1Tag: 'T', data2Label: '카메라' }, read).map((s) => [s.label, s.text]).slice(0, 2)).toEqual([
      ['NVR STATUS', '21.5%'],
      ['카메라', '-'],
    ]);
    expect(metricSlots('_native_smart_building', {}, read)).toEqual([]);
  });

  it('has the slot counts of every type', () => {
    expect(Object.fromEntries(Object.entries(DASHBOARDS).map(([k, v]) => [k, [v.metrics.length, v.statuses]]))).toEqual({
      _native_cyber: [3, 0],
      _native_matrix: [4, 6],
      _native_dystopia_city: [3, 0],
      _native_building_twin: [4, 8],
      _native_data_core: [5, 0],
      _native_apartment: [5, 0],
      _native_smart_factory: [8, 8],
      _native_tactical_console: [7, 1],
      _native_smart_building: [0, 0],
    });
  });
});

describe('status slots and alarms', () => {
  const now = Date.UTC(2026, 11, 18, 10, 0, 0);
  const alarms = dashAlarms(
    [
      { id: 'a1', tag: 'RUN', msg: '과열', level: 'Critical', time: '09:59:00' },
      { id: 'a2', tag: 'X', level: 'Warning', ack: true, time: '10:02:00' },
      { id: 'a3', _severity: '위험', time: '2026-12-18T09:00:00Z' } as never,
    ],
    now,
  );

  it('lists only slots with a tag; an alarm on the tag wins over its value', () => {
    const o = { status1Tag: 'RUN', status1Label: '펌프', status2Tag: 'STOP', status4Tag: 'TXT', status5Tag: 'GONE', status7Label: '빈 칸' };
    expect(statusSlots('_native_matrix', o, read, alarms).map((s) => [s.k, s.label, s.state])).toEqual([
      [1, '펌프', 'alarm'],
      [2, 'STOP', 'stop'],
      [4, 'TXT', 'unknown'],
      [5, 'GONE', 'unknown'],
    ]);
    expect(statusSlots('_native_matrix', { status1Tag: 'RUN' }, read, [])[0].state).toBe('run');
    // Slots past the type's count are not read.
    expect(statusSlots('_native_tactical_console', { status2Tag: 'RUN' }, read, [])).toEqual([]);
  });

  it('reads alarm times, dating a time two minutes ahead yesterday', () => {
    expect(alarmTime('09:59:00', now)).toBe(Date.UTC(2026, 11, 18, 9, 59, 0));
    expect(alarmTime('10:01:00', now)).toBe(Date.UTC(2026, 11, 18, 10, 1, 0));
    expect(alarmTime('10:02:00', now)).toBe(Date.UTC(2026, 11, 17, 10, 2, 0));
    expect(alarmTime('nonsense', now)).toBeNull();
  });

  it('names, levels and sums the alarms', () => {
    expect(alarms.map((a) => [a.message, a.level, a.acknowledged])).toEqual([
      ['과열', 'critical', false],
      ['X', 'warning', true],
      ['경보', 'critical', false],
    ]);
    expect(alarmSummary(alarms)).toEqual({ total: 3, unacknowledged: 2, critical: 2, worst: 'critical' });
    expect(alarmSummary([])).toEqual({ total: 0, unacknowledged: 0, critical: 0, worst: 'none' });
  });
});

describe('computed figures', () => {
  it.each([
    [100, 95, '95.0'],
    [0, 95, '-'],
    [null, 95, '-'],
    [200, 'x', '-'],
  ])('plan %s, production %s → %s', (plan, prod, pct) => expect(planAchievement(plan, prod)).toBe(pct));

  it('gives the defect rate, clamps rings and shares states in whole per cent', () => {
    expect(defectRate(3, 95)).toBe('3.2');
    expect(defectRate(3, 0)).toBe('-');
    expect([ringValue(120), ringValue(-5), ringValue('x'), ringValue(42.5)]).toEqual([100, 0, 0, 42.5]);
    const s = (state: 'run' | 'stop' | 'alarm' | 'unknown') => ({ k: 1, label: '', tag: '', state });
    expect(stateShares([s('run'), s('run'), s('stop')])).toEqual({ run: 67, stop: 33, alarm: 0, unknown: 0 });
    expect(stateShares([])).toEqual({ run: 0, stop: 0, alarm: 0, unknown: 0 });
  });

  it('merges alarms and control entries newest first, at most 50', () => {
    const alarms = dashAlarms([{ id: 'a', msg: '누수', time: '2026-12-18T10:00:00Z' }], 0);
    const audit = [
      { timestamp: '2026-12-18 09:00:00', tag_id: 'FAN', action: 'CONTROL', new_value: 1, details: '{"status":"success"}' },
      { timestamp: '2026-12-18 08:00:00', tag_id: 'PUMP', action: 'CONTROL', new_value: 0, status: 'blocked' },
      { timestamp: '2026-12-18 07:00:00', tag_id: 'V', action: 'CONTROL', new_value: 2, status: 'error' },
    ];
    expect(hubLog(alarms, audit).map((l) => l.text)).toEqual([
      '[경보] 누수',
      '[제어명령이력] 대상: FAN | 명령: CONTROL | 값: 1 (성공)',
      '[제어명령이력] 대상: PUMP | 명령: CONTROL | 값: 0 (거부)',
      '[제어명령이력] 대상: V | 명령: CONTROL | 값: 2 (경고)',
    ]);
    expect(hubLog([], Array.from({ length: 80 }, () => audit[0]))).toHaveLength(50);
    expect([navTarget('trend'), navTarget('page_3'), navTarget(' ')]).toEqual([{ view: 'trend' }, { page: 'page_3' }, null]);
  });
});

describe('page takeover and plug-in addresses', () => {
  it('finds the dashboard or web page component of a page', () => {
    const page = { id: 'p', name: 'p', components: [{ id: 'l', type: 'Label', x: 0, y: 0 }, { id: 'd', type: '_native_matrix', x: 0, y: 0 }] };
    expect(takeoverOf(page)?.id).toBe('d');
    expect(takeoverOf({ id: 'q', name: 'q', components: [{ id: 'l', type: 'Label', x: 0, y: 0 }] })).toBeNull();
  });

  it.each([
    ['https://example.com/a?b=1', 'https://example.com/a?b=1'],
    ['http://10.0.0.5:8080/', 'http://10.0.0.5:8080/'],
    ['javascript:alert(1)', null],
    ['data:text/html,<script>1</script>', null],
    ['file:///etc/passwd', null],
    ['/relative', null],
    ['', null],
  ])('%s → %s', (url, ok) => expect(safeFrameUrl(url)).toBe(ok));
});
