import { describe, expect, it } from 'vitest';
import {
  csvFileName,
  csvReport,
  diagnose,
  driverOf,
  emptyMemory,
  health,
  lastReceivedText,
  tagStatus,
  visibleEvents,
  visibleRows,
  type CommEvent,
  type DiagRow,
  type Status,
  type View,
} from './diagnosticsLogic';

describe('tag status', () => {
  const base: { quality: unknown; value: unknown; type: string; cacheAnswered: boolean; inCache: boolean; readAgeMs?: number } = { quality: undefined, value: 1, type: 'BI', cacheAnswered: true, inCache: true };
  it.each<[string, Partial<typeof base>, Status]>([
    ['value in an answering cache', {}, 'GOOD'],
    ['physical tag missing from an answering cache', { inCache: false }, 'NO_DATA'],
    ['the same tag with quality timeout', { inCache: false, quality: 'timeout' }, 'TIMEOUT'],
    ['quality bad in any case', { quality: 'BAD' }, 'ERROR'],
    ['quality disconnected beats a value', { quality: 'disconnected' }, 'ERROR'],
    ['a reading older than the loss bound, its last value kept', { readAgeMs: 60_001 }, 'TIMEOUT'],
    ['a reading at the loss bound', { readAgeMs: 60_000 }, 'GOOD'],
    ['a bad quality before an old reading', { readAgeMs: 90_000, quality: 'bad' }, 'ERROR'],
    ['quality error', { quality: 'error' }, 'ERROR'],
    ['cache did not answer: the value is enough', { inCache: false, cacheAnswered: false }, 'GOOD'],
    ['virtual tag missing from the cache', { inCache: false, type: 'VA' }, 'GOOD'],
    ['no value', { value: undefined }, 'NO_DATA'],
    ['empty value', { value: '' }, 'NO_DATA'],
    ['zero is a value', { value: 0 }, 'GOOD'],
  ])('%s', (_, over, want) => expect(tagStatus({ ...base, ...over })).toBe(want));
});

describe('driver', () => {
  it.each<[Record<string, unknown>, string, string]>([
    [{ comm_port: 'COM3' }, 'AI', 'Modbus RTU'],
    [{ comm_port: 'ch12' }, 'AI', 'Modbus RTU'],
    [{ comm_port: '10.0.0.5:502' }, 'AI', 'Modbus TCP'],
    [{ address: 'tcp://plc/40001' }, 'AI', 'Modbus TCP'],
    [{ address: '40001' }, 'AV', 'BACnet'],
    [{ address: 'bacnet:1/AI/3' }, 'VA', 'BACnet'],
    [{ address: 'mqtt/site/t1' }, 'AI', 'MQTT'],
    [{ address: 'opc://srv/ns=2' }, 'AI', 'OPC UA'],
    [{ address: 'virtual' }, 'AI', 'Internal'],
    [{}, 'SV', 'Internal'],
    [{ comm_port: 'PLANT', address: '40043' }, 'AI', 'Modbus'],
    [{ protocol: 'KNX' }, 'XX', 'KNX'],
    [{}, 'XX', 'DB'],
  ])('%j %s -> %s', (rec, type, want) => expect(driverOf(rec, type)).toBe(want));
});

describe('a refresh', () => {
  const tags = { data: { AI: { T1: { id: 'T1', name: 'Temp', value: 5 } }, BI: { B1: { key: 'B1', value: 1 } }, VA: { V1: { id: 'V1', value: 3 } } } };
  const live = { values: {} as Record<string, unknown>, qualities: {} as Record<string, unknown>, liveAt: {} as Record<string, number> };

  it('takes the live value over the cache and the cache over the record, and remembers changes and sightings', () => {
    const first = diagnose({ tags, cache: { T1: 7 }, live: { ...live, values: { B1: 0 }, liveAt: { B1: 1 } }, now: 1000 }, emptyMemory());
    const by = (rows: DiagRow[], id: string) => rows.find((r) => r.id === id)!;
    expect(by(first.rows, 'T1')).toMatchObject({ value: 7, status: 'GOOD', updatedAt: 1000, elapsedMs: 0, inLiveCache: true });
    expect(by(first.rows, 'B1')).toMatchObject({ value: 0, status: 'NO_DATA', elapsedMs: 0 });
    expect(by(first.rows, 'V1')).toMatchObject({ value: 3, status: 'GOOD', elapsedMs: null, driver: 'Internal' });
    // Same value later: the change time stays; gone from the cache: the sighting ages.
    const second = diagnose({ tags, cache: {}, live, now: 9000 }, first.memory);
    expect(by(second.rows, 'T1')).toMatchObject({ value: 5, updatedAt: 9000, elapsedMs: 8000, status: 'NO_DATA' });
    const third = diagnose({ tags, cache: { T1: 5 }, live, now: 12000 }, second.memory);
    expect(by(third.rows, 'T1')).toMatchObject({ updatedAt: 9000, elapsedMs: 0, status: 'GOOD' });
  });

  it('takes the page quality over the record quality', () => {
    const map = { AI: { T1: { id: 'T1', value: 5, quality: 'bad' } } };
    expect(diagnose({ tags: map, cache: { T1: 5 }, live, now: 0 }, emptyMemory()).rows[0].status).toBe('ERROR');
    expect(diagnose({ tags: map, cache: { T1: 5 }, live: { ...live, qualities: { T1: 'timeout' } }, now: 0 }, emptyMemory()).rows[0].status).toBe('TIMEOUT');
  });
});

const row = (id: string, status: Status, extra: Partial<DiagRow> = {}): DiagRow => ({
  id, name: id, group: 'AI', type: 'AI', value: 1, unit: '', description: '', status, updatedAt: null, elapsedMs: null, driver: 'Modbus', inLiveCache: true, ...extra,
});

describe('health', () => {
  it.each([
    [[row('a', 'GOOD'), row('b', 'GOOD'), row('c', 'GOOD'), row('d', 'TIMEOUT')], { total: 4, good: 3, timeout: 1, error: 0, percent: 75, bad: 1 }],
    [[row('a', 'ERROR'), row('b', 'NO_DATA'), row('c', 'GOOD')], { total: 3, good: 1, timeout: 0, error: 2, percent: 33, bad: 2 }],
    [[], { total: 0, good: 0, percent: 100 }],
  ])('%#', (rows, want) => expect(health(rows)).toMatchObject(want));
});

describe('filters and sorting', () => {
  const rows = [
    row('T1', 'GOOD', { name: 'beta', updatedAt: 10, description: 'supply air' }),
    row('T2', 'ERROR', { name: 'alpha', updatedAt: 30, group: 'BI' }),
    row('T3', 'NO_DATA', { name: 'gamma', updatedAt: null, driver: 'BACnet' }),
    row('T4', 'TIMEOUT', { name: 'delta', updatedAt: 20 }),
  ];
  const v: View = { status: 'all', group: '', search: '', sort: 'status', reverse: false };
  const ids = (over: Partial<View>) => visibleRows(rows, { ...v, ...over }).map((r) => r.id);
  it.each<[Partial<View>, string[]]>([
    [{}, ['T2', 'T4', 'T3', 'T1']],
    [{ reverse: true }, ['T1', 'T3', 'T4', 'T2']],
    [{ sort: 'name' }, ['T2', 'T1', 'T4', 'T3']],
    [{ sort: 'updated' }, ['T2', 'T4', 'T1', 'T3']],
    [{ sort: 'updated', reverse: true }, ['T3', 'T1', 'T4', 'T2']],
    [{ status: 'bad' }, ['T2', 'T4', 'T3']],
    [{ status: 'good' }, ['T1']],
    [{ group: 'BI' }, ['T2']],
    [{ search: 'SUPPLY' }, ['T1']],
    [{ search: 'bacnet' }, ['T3']],
    [{ search: 't4' }, ['T4']],
  ])('%j', (over, want) => expect(ids(over)).toEqual(want));
});

describe('last received', () => {
  it.each<[number | null, string]>([
    [null, '미수신'],
    [1999, '방금 전'],
    [2000, '2.0초 전'],
    [59_940, '59.9초 전'],
    [60_000, '1분 전'],
    [4 * 60_000 + 59_999, '4분 전'],
    [6 * 60_000, '6분 전 - 지연 발생'],
    [3_600_000, '1시간 전 - 지연 발생'],
  ])('%s ms', (ms, want) => expect(lastReceivedText(ms)).toBe(want));
});

describe('CSV report', () => {
  it('quotes every field, writes the status with its text, and starts with a byte-order mark', () => {
    const csv = csvReport([row('T"1', 'GOOD', { name: 'a,b', unit: '℃', updatedAt: Date.UTC(2026, 0, 2, 3, 4, 5) })])!;
    const lines = csv.slice(1).trimEnd().split('\r\n');
    expect(csv.charCodeAt(0)).toBe(0xfeff);
    expect(lines[0]).toBe('"Tag ID","Name","Group","Type","Value","Unit","Status","Driver","Last Updated"');
    expect(lines[1]).toBe('"T""1","a,b","AI","AI","1","℃","GOOD / 정상 (GOOD)","Modbus","2026-01-02T03:04:05.000Z"');
  });
  it('writes nothing for no rows, and names the file by the UTC date', () => {
    expect(csvReport([])).toBeNull();
    expect(csvFileName(Date.UTC(2026, 11, 31, 23, 30))).toBe('tag_diagnostics_2026-12-31.csv');
  });
});

describe('communication events', () => {
  const events: CommEvent[] = [
    { tsMs: 1, kind: 'control', target: 'SW', message: 'SW = 1' },
    { tsMs: 2, kind: 'result', target: 'SW', message: '성공', ok: true },
    { tsMs: 3, kind: 'result', target: 'SW', message: 'timeout', ok: false },
    { tsMs: 4, kind: 'connect', target: 'PLANT', message: '연결됨', ok: true },
    { tsMs: 5, kind: 'disconnect', target: 'PLANT', message: '응답 없음', ok: false },
    { tsMs: 6, kind: 'read_fail', target: 'PLANT/1', message: 'x', ok: false },
    { tsMs: 7, kind: 'write_fail', target: 'PLANT/1', message: '쓰기 실패', ok: false },
  ];
  it.each<[Parameters<typeof visibleEvents>[1], string, number[]]>([
    ['all', '', [1, 2, 3, 4, 5, 6, 7]],
    ['control', '', [1, 2, 3]],
    ['link', '', [4, 5]],
    ['fail', '', [3, 5, 6, 7]],
    ['all', '끊김', [5]],
    ['all', 'plant/1', [6, 7]],
    ['fail', '응답', [5]],
  ])('%s %s', (filter, search, want) => expect(visibleEvents(events, filter, search).map((e) => e.tsMs)).toEqual(want));
});
