import { describe, expect, it } from 'vitest';
import {
  addHistory,
  announced,
  clearedEntry,
  clearedToast,
  parseAlarmList,
  raisedEntry,
  nothingNew,
  raisedToast,
  reconcile,
  repeatingSound,
  soundSeconds,
  withRuleSounds,
  type ActiveAlarm,
} from './alarmLogic';

const a = (id: string, extra: Partial<ActiveAlarm> = {}): ActiveAlarm => ({ id, tag: `T_${id}`, msg: `m${id}`, ...extra });

describe('active alarm list', () => {
  it('parses the streamed list and drops elements without an id', () => {
    expect(parseAlarmList('[{"id":7,"tag":"A"},{"tag":"B"},3]')).toEqual([{ id: '7', tag: 'A' }]);
    expect(parseAlarmList('not json')).toBeNull();
    expect(parseAlarmList('{"id":1}')).toBeNull();
  });

  it('takes sound settings from the rule with its id, else the rule on its tag', () => {
    const rules = [
      { id: 'r1', tagName: 'X', sound: 'beep', soundDuration: 5 },
      { id: 'r2', tagName: 'T_b', sound: 'chime', soundRepeatInterval: 0 },
    ];
    const [x, y, z] = withRuleSounds([a('r1'), a('b'), a('c')], rules);
    expect([x.sound, x.soundDuration]).toEqual(['beep', 5]);
    expect([y.sound, y.soundRepeatInterval]).toEqual(['chime', 0]);
    expect(z.sound).toBeUndefined();
  });

  it('keeps time and acknowledgement of alarms that stay, and reports what came and went', () => {
    const prev = [a('1', { time: 't0', ack: true }), a('2', { time: 't0' })];
    const r = reconcile(prev, [a('1', { time: 't9' }), a('3', { time: 't9' })], new Set(['T_3']));
    expect(r.active).toEqual([a('1', { time: 't0', ack: true }), a('3', { time: 't9', ack: true })]);
    expect(r.added.map((x) => x.id)).toEqual(['3']);
    expect(r.removed.map((x) => x.id)).toEqual(['2']);
    expect(r.acked).toEqual([]);
  });

  it.each<[string, ActiveAlarm[], ActiveAlarm[], boolean, string[]]>([
    ['the same list', [a('x')], [a('x', { ack: false })], true, []],
    ['acknowledged by another client', [a('x')], [a('x', { ack: true })], false, ['x']],
    ['already acknowledged here', [a('x', { ack: true })], [a('x', { ack: false })], true, []],
    ['a text rule id', [a('alarm_tank_hi'), a('2')], [a('alarm_tank_hi', { ack: true }), a('2')], false, ['alarm_tank_hi']],
  ])('takes the server acknowledgement: %s', (_name, prev, incoming, unchanged, acked) => {
    expect(nothingNew(prev, incoming)).toBe(unchanged);
    const r = reconcile(prev, incoming, new Set());
    expect(r.acked).toEqual(acked);
    expect(r.active.every((x, i) => !!x.ack === (!!prev[i].ack || !!incoming[i].ack))).toBe(true);
  });

  it('writes raise and clear entries, newest first, at most 200', () => {
    const raised = raisedEntry(a('9', { _severity: '위험', _originalName: 'hot' }), 1000);
    expect(raised).toMatchObject({ id: '9_1000', severity: '위험', alarmName: 'hot', message: 'm9', acknowledged: false });
    const cleared = clearedEntry(a('9'), 2000);
    expect(cleared).toMatchObject({ id: '9_clear_2000', severity: '해지', message: 'm9 해지', acknowledged: true, isClearEvent: true });
    expect(raisedEntry(a('8'), 1).severity).toBe('경고');
    const many = Array.from({ length: 199 }, (_, i) => raisedEntry(a(String(i)), i));
    const h = addHistory(many, [raised, cleared]);
    expect(h).toHaveLength(200);
    expect(h[0].id).toBe('9_clear_2000');
  });
});

describe('notifications and sounds', () => {
  it('announces the first danger alarm, else the first', () => {
    expect(announced([a('1', { _severity: '경고' }), a('2', { _severity: '위험' })])?.id).toBe('2');
    expect(announced([a('1', { _severity: '경고' })])?.id).toBe('1');
    expect(announced([])).toBeNull();
  });

  it.each<[Partial<ActiveAlarm>, string, string]>([
    [{ msg: '과열', _severity: '위험' }, '🚨 경보 발생: 과열', '위험 경보'],
    [{ msg: '', _originalName: '온도', _severity: '경고' }, '🚨 경보 발생: 온도', '경고 알람'],
    [{ msg: '' }, '🚨 경보 발생: 새로운 알람', '경고 알람'],
  ])('raised toast of %j', (extra, message, label) => {
    const t = raisedToast({ id: 'x', ...extra });
    expect([t.message, t.label, t.duration, t.key]).toEqual([message, label, 0, 'alarm-raised:x']);
  });

  it('cleared toast', () => {
    expect(clearedToast({ id: 'x' })).toEqual({ type: 'success', message: '✅ 경보 해제: 알람', label: '경보 정상화', duration: 4000 });
  });

  it.each<[ActiveAlarm[], string | null, number | null]>([
    [[a('1', { sound: 'beep' }), a('2', { sound: 'siren', _severity: '위험' })], '2', 10000],
    [[a('1', { sound: 'beep', ack: true }), a('2', { sound: 'none' })], null, null],
    [[a('1', { sound: 'beep', soundRepeatInterval: 4 })], '1', 4000],
    [[a('1', { sound: 'beep', soundRepeatInterval: 0 })], null, null],
  ])('repeats %#', (list, id, period) => {
    const r = repeatingSound(list);
    expect(r?.alarm.id ?? null).toBe(id);
    expect(r?.periodMs ?? null).toBe(period);
  });

  it.each<[unknown, number]>([
    [0, 600],
    [601, 600],
    [5, 5],
    [undefined, 3],
  ])('duration %j plays %i s', (d, s) => expect(soundSeconds(d)).toBe(s));
});
