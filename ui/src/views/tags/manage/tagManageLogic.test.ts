import { describe, expect, it } from 'vitest';
import { extraCounts } from './TagStatistics';
import {
  discoveryRequestOf,
  NO_PENDING,
  addRecords,
  allRows,
  batchRename,
  batchScale,
  channelsOf,
  checkPending,
  clearWordMatches,
  commitPending,
  deleteReport,
  duplicateRecords,
  durationText,
  freshHistory,
  freshnessOf,
  lacksAddress,
  naturalCompare,
  newAddRow,
  newIds,
  onChannel,
  pendingRecord,
  redoPending,
  refreshRows,
  rowOf,
  shownAddress,
  singleModeSelection,
  tagStatistics,
  undoPending,
  visibleRows,
  withPending,
  writeRecord,
  type ManageRow,
  type Pending,
} from './tagManageLogic';

const row = (key: string, over: Record<string, unknown> = {}): ManageRow => rowOf({ id: key, name: key, type: 'AI', ...over }, 'AI', key);

describe('freshness', () => {
  it.each<[string, { read_age_ms?: number; unchanged_ms?: number } | undefined, string, string]>([
    ['AI', undefined, 'ok', 'OK'],
    ['AI', { read_age_ms: 60_000, unchanged_ms: 0 }, 'ok', 'OK'],
    ['AI', { read_age_ms: 61_000, unchanged_ms: 0 }, 'lost', '통신 두절 (1분)'],
    ['BI', { read_age_ms: 30 * 3_600_000 }, 'lost', '통신 두절 (30시간 0분)'],
    ['AO', { read_age_ms: 500, unchanged_ms: 50 * 3_600_000 }, 'flat', 'OK · 값 변동 없음 (2일 2시간)'],
    ['AI', { read_age_ms: 500, unchanged_ms: 3_600_000 }, 'flat', 'OK · 값 변동 없음 (1시간 0분)'],
    ['AI', { read_age_ms: 500, unchanged_ms: 3_599_999 }, 'ok', 'OK'],
    // Only measured inputs and outputs are suspected of a stuck sensor.
    ['BI', { read_age_ms: 500, unchanged_ms: 50 * 3_600_000 }, 'ok', 'OK'],
    ['AD', { read_age_ms: 500, unchanged_ms: 50 * 3_600_000 }, 'ok', 'OK'],
    // A lost link wins over an unchanged value.
    ['AI', { read_age_ms: 120_000, unchanged_ms: 50 * 3_600_000 }, 'lost', '통신 두절 (2분)'],
  ])('%s %j is %s', (kind, entry, cls, label) => {
    const f = freshnessOf(kind, entry);
    expect([f.cls, f.text]).toEqual([cls, label]);
    if (cls === 'lost') expect(f.tip).toMatch(/^마지막 수신 후 .+ 경과\./);
  });

  it.each<[number, string]>([
    [0, '1초'],
    [59_999, '59초'],
    [60_000, '1분'],
    [3_599_000, '59분'],
    [3_600_000, '1시간 0분'],
    [47 * 3_600_000 + 59 * 60_000, '47시간 59분'],
    [48 * 3_600_000, '2일 0시간'],
  ])('%d ms reads %s', (ms, s) => expect(durationText(ms)).toBe(s));
});

describe('addresses and ids', () => {
  it.each<[string, string, boolean]>([
    ['BO', 'virtual', true],
    ['AI', '', true],
    ['AI', 'AI:virtual', true],
    ['AI', '3:40001', false],
    ['VA', '', false],
  ])('%s with address %j lacks one: %s', (kind, address, lacks) => expect(lacksAddress(kind, address)).toBe(lacks));

  it('shows an address for tags stored without one', () => {
    expect(shownAddress({ key: 'tag_COM3_17', type: 'AI', address: '' })).toBe('17');
    expect(shownAddress({ key: 'T1', type: 'AI', address: '' })).toBe('AI:T1');
    expect(shownAddress({ key: 'v1', type: 'VA', address: '' })).toBe('VA:virtual');
  });

  it('numbers new ids past the highest of their word, across kinds sharing it', () => {
    const existing = ['analog_virtual_12', 'analog_virtual_3', 'digital_input_2', 'x_99'];
    expect(newIds(['VA'], existing)).toEqual(['analog_virtual_13']);
    expect(newIds(['VA', 'AD', 'BI', 'SV', 'DV'], existing)).toEqual(['analog_virtual_13', 'analog_virtual_14', 'digital_input_3', 'string_virtual_1', 'dv_1']);
  });
});

describe('discovery from a tree entry', () => {
  it.each<[string, string, string, unknown]>([
    ['tcp', 'real', 'real', { channel: 'tcp', scope: 'real', entryName: 'c/real' }],
    ['rtu', 'kind:AI', 'one real kind', { channel: 'rtu', scope: 'AI', entryName: 'c/kind:AI' }],
    ['bacnet_ip', 'kind:VA', 'a virtual kind', { channel: 'bacnet', scope: 'virtual', entryName: 'c/kind:VA' }],
    ['restapi', 'all', 'everything: discovery offers the channels itself', null],
    ['lonworks', 'real', 'a protocol discovery cannot scan', null],
    ['tcp', 'device:7', 'a BACnet device entry', null],
  ])('%s on %s (%s)', (type, tree, _, want) => expect(discoveryRequestOf(type as never, 'c', tree)).toEqual(want));
});

describe('channels', () => {
  const configs = {
    commType: '["rtu","tcp"]',
    rtuConfig: [{ port: 'COM3', channelId: 'CH1' }, { port: '' }],
    tcpConfig: [{ ip: '10.0.0.5, 10.0.0.6', port: '1502' }, { ip: '10.0.0.9' }],
  };
  const channels = channelsOf(configs);

  it('offers one channel per link of each enabled type', () => {
    expect(channels.map((c) => [c.value, c.caption])).toEqual([
      ['rtu_0', 'Modbus RTU (COM3)'],
      ['rtu_1', 'Modbus RTU (설정없음)'],
      ['tcp_0', 'Modbus TCP (10.0.0.5)'],
      ['tcp_1', 'Modbus TCP (10.0.0.9)'],
    ]);
    expect(channelsOf({ commType: 'rtu' }).map((c) => c.caption)).toEqual(['Modbus RTU (COM1)']);
    expect(channelsOf({ commType: 'development,bacnet_ip' }).map((c) => c.caption)).toEqual(['가상 통신 (Virtual)', 'BACnet/IP (기본)']);
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ['port on the RTU port', { comm_port: 'COM3' }, ['rtu_0']],
    ['port on the RTU channel name', { comm_port: 'ch1' }, ['rtu_0']],
    ['port from the id', {}, ['rtu_0']],
    ['TCP first address', { comm_port: '10.0.0.5' }, ['tcp_0']],
    ['TCP address and port', { comm_port: '10.0.0.5:1502' }, ['tcp_0']],
    ['TCP default port', { comm_port: '10.0.0.9:502' }, ['tcp_1']],
    ['no port: index 0 only', { id: 'plain' }, ['rtu_0', 'tcp_0']],
  ])('%s', (_, over, on) => {
    const r = rowOf({ id: 'tag_COM3_4', name: 'n', type: 'AI', ...over }, 'AI', 'x');
    expect(channels.filter((c) => onChannel(r, c)).map((c) => c.value)).toEqual(on);
  });
});

describe('listing', () => {
  const map = {
    AI: { a10: { id: 'a10', name: 'Temp 10', type: 'AI' }, a9: { id: 'a9', name: 'temp 9', type: 'AI', comm_port: 'X' } },
    BO: { b1: { id: 'b1', name: 'Fan', type: 'BO', address: 'virtual' } },
    VA: { v1: { id: 'v1', name: 'Set', type: 'VA' } },
    SV: { s1: { id: 's1', name: 'Note', type: 'SV' } },
  };
  const rows = allRows(map);

  it('sorts naturally, filters by folder, chips and search (name, id or shown address)', () => {
    expect(['x10', 'X9', 'x1', 'a'].sort(naturalCompare)).toEqual(['a', 'x1', 'X9', 'x10']);
    const v = (over: object) => visibleRows(rows, null, { folder: 'all', chips: [], search: '', sort: 'name', desc: false, ...over }).map((r) => r.key);
    expect(v({})).toEqual(['b1', 's1', 'v1', 'a9', 'a10']);
    expect(v({ desc: true })).toEqual(['a10', 'a9', 'v1', 's1', 'b1']);
    expect(v({ folder: 'real' })).toEqual(['b1', 'a9', 'a10']);
    expect(v({ folder: 'real', chips: ['BO'] })).toEqual(['b1']);
    expect(v({ folder: 'virtual' })).toEqual(['s1', 'v1']);
    expect(v({ folder: 'kind:SV' })).toEqual(['s1']);
    expect(v({ search: 'TEMP' })).toEqual(['a9', 'a10']);
    expect(v({ search: 'va:virt' })).toEqual(['v1']);
    // The search sees the pending name.
    expect(visibleRows(rows, null, { folder: 'all', chips: [], search: 'boiler', sort: null, desc: false }, { s1: 'Boiler' }).map((r) => r.key)).toEqual(['s1']);
  });

  it('keeps the rows of a refresh that finds nothing changed', () => {
    const again = JSON.parse(JSON.stringify(map)) as typeof map;
    expect(refreshRows(rows, again)).toBe(rows);
    again.AI.a9 = { ...again.AI.a9, name: 'renamed' };
    const next = refreshRows(rows, again);
    expect(next).not.toBe(rows);
    expect(next.map((r, i) => r === rows[i])).toEqual([true, false, true, true, true]);
    expect(next[1].name).toBe('renamed');
    const { b1: _, ...fewer } = again.BO;
    expect(refreshRows(rows, { ...again, BO: fewer }).map((r) => r.key)).toEqual(['a10', 'a9', 'v1', 's1']);
  });

  it('writes the whole record back, keeping the fields the dialog does not show', () => {
    const r = rowOf({ id: 'T', name: 'T', type: 'AI', unit: '℃', deadband: 0.5, range_min: '0', description: 'old', mobile_expose: false }, 'AI', 'T');
    expect(r.comment).toBe('old');
    expect(r.mobileExpose).toBe(false);
    const rec = writeRecord({ ...r, name: 'T2', comment: 'new', rangeMin: '-5' });
    expect(rec).toMatchObject({ id: 'T', name: 'T2', unit: '℃', deadband: 0.5, comment: 'new', description: 'new', range_min: '-5', mobileExpose: false });
    expect(rec).not.toHaveProperty('rangeMin');
  });
});

describe('pending and batch edits', () => {
  const rows = ['A', 'B', 'C'].map((k) => row(k, { name: `n${k}`, scale: 1 }));

  it.each<[string, Pending, string | string[]]>([
    ['nothing pending', NO_PENDING, '변경된 태그가 없습니다.'],
    ['an empty name', { ...NO_PENDING, names: { A: '  ' } }, '태그 이름은 비워둘 수 없습니다.'],
    ['two edits to one name', { ...NO_PENDING, names: { A: 'x', B: 'x' } }, '수정 중인 태그 목록 내에 중복된 이름이 있습니다: x|(태그 ID: A, B)'],
    ['the name of an untouched tag', { ...NO_PENDING, names: { A: 'nC' } }, "태그 이름 중복 오류: 'nC'|동일한 이름을 가진 태그(태그 ID: C)가 이미 존재합니다."],
    ['only what is already so', { ...NO_PENDING, names: { A: 'nA' }, scales: { B: '1' } }, '변경된 태그가 없습니다.'],
    ['a swap of names', { ...NO_PENDING, names: { A: 'nB', B: 'nA' } }, ['A', 'B']],
    ['a kind and a removed scale', { ...NO_PENDING, kinds: { C: 'AO' }, scales: { B: '' } }, ['B', 'C']],
  ])('%s', (_, p, expected) => {
    const c = checkPending(rows, p);
    if (typeof expected === 'string') expect(c.ok ? 'passed' : [c.message, c.detail].filter(Boolean).join('|')).toBe(expected);
    else expect(c.ok ? c.writes.map((w) => w.key) : c.message).toEqual(expected);
  });

  it('sends the new name, kind and scale with the rest of the record; an empty scale as null', () => {
    const c = checkPending(rows, { names: { A: ' new ' }, kinds: { A: 'AO' }, scales: { A: '0.1', B: '' } });
    if (!c.ok) throw new Error(c.message);
    expect(c.writes.map((w) => [w.key, w.name, w.type, w.scale])).toEqual([
      ['A', 'new', 'AO', 0.1],
      ['B', 'nB', 'AI', null],
    ]);
    expect(pendingRecord(c.writes[1], { ...NO_PENDING, scales: { B: '' } }).scale).toBeNull();
    expect(pendingRecord({ ...rows[0], scale: null }, { ...NO_PENDING, scales: { A: 'abc' } }).scale).toBe('abc');
  });

  it('takes from the batch window only what differs, and sets one scale on every chosen row', () => {
    let p = batchRename({ ...NO_PENDING, names: { A: 'earlier' } }, rows, [
      { key: 'A', name: 'nA', kind: 'AI' },
      { key: 'B', name: 'nB2', kind: 'AI' },
      { key: 'C', name: 'nC', kind: 'BO' },
    ]);
    expect(p).toEqual({ names: { B: 'nB2' }, kinds: { C: 'BO' }, scales: {} });
    p = batchScale(p, ['A', 'C'], ' 0.01 ');
    expect(p.scales).toEqual({ A: '0.01', C: '0.01' });
    expect([withPending(rows[2], p).type, withPending(rows[2], p).scale]).toEqual(['BO', 0.01]);
    expect(singleModeSelection(['A', 'B', 'C', 'X'], 'X', p)).toEqual(['A', 'B', 'C', 'X']);
    expect(singleModeSelection(['A', 'Y', 'X'], 'X', { ...NO_PENDING, names: { A: 'q' } })).toEqual(['A', 'X']);
  });

  it('undoes and redoes pending edits', () => {
    let h = freshHistory();
    h = commitPending(h, batchScale(h.present, ['A'], '2'));
    h = commitPending(h, batchScale(h.present, ['B'], '3'));
    h = undoPending(h);
    expect(h.present.scales).toEqual({ A: '2' });
    h = redoPending(h);
    expect(h.present.scales).toEqual({ A: '2', B: '3' });
    expect(undoPending(undoPending(undoPending(h))).present).toBe(NO_PENDING);
  });
});

describe('adding, duplicating, deleting, clearing', () => {
  const existing = [row('analog_virtual_12', { name: 'Used', type: 'VA' }), row('digital_input_1', { type: 'BI' })];

  it('registers typed virtual rows with new ids, defaults and ranges for analog kinds', () => {
    const rows = [
      { ...newAddRow('VA'), name: 'One' },
      newAddRow('VA'),
      { ...newAddRow('VA'), name: 'Two', comment: 'c' },
      { ...newAddRow('VD'), name: 'Three' },
    ];
    const r = addRecords(rows, existing, false);
    if (!r.ok) throw new Error(r.message);
    expect(r.records.map((x) => [x.id, x.address, x.value, x.range_min ?? null])).toEqual([
      ['analog_virtual_13', 'VA:virtual', '0.0', '0'],
      ['analog_virtual_14', 'VA:virtual', '0.0', '0'],
      ['digital_virtual_1', 'VD:virtual', '0', null],
    ]);
    expect(r.records[1]).toMatchObject({ comment: 'c', description: 'c', data_type: 'Int16', byteOrder: 'ABCD', mobileExpose: true });
  });

  it('registers real rows with their address, and refuses a name already taken', () => {
    const r = addRecords([{ ...newAddRow('BI'), name: 'Pump', address: ' 3:10001 ' }, { ...newAddRow('AI'), name: 'Flow', address: '30001' }], existing, true);
    if (!r.ok) throw new Error(r.message);
    expect(r.records.map((x) => [x.id, x.address, x.value, x.range_max ?? null])).toEqual([
      ['digital_input_2', '3:10001', '0', null],
      ['analog_input_1', '30001', '0.0', '100'],
    ]);
    expect(addRecords([{ ...newAddRow('VA'), name: 'Used' }], existing, false)).toEqual({ ok: false, message: '태그 이름이 중복되었습니다: Used' });
    expect(addRecords([{ ...newAddRow('VA'), name: 'X' }, { ...newAddRow('VD'), name: 'X ' }], existing, false)).toEqual({ ok: false, message: '태그 이름이 중복되었습니다: X' });
  });

  it('duplicates under new ids of the kind with the fields copied', () => {
    const src = row('analog_virtual_12', { name: 'Used', type: 'VA', address: 'VA:virtual', scale: 0.1, read_expr: 'x*2', bacnet_object_id: 7 });
    const [copy] = duplicateRecords([src], existing);
    expect(copy).toMatchObject({ id: 'analog_virtual_13', name: 'Used (복제)', type: 'VA', address: 'VA:virtual', scale: 0.1, read_expr: 'x*2', bacnet_object_id: null });
  });

  it('reports deletions, at most eight failures, and clears only on the exact word', () => {
    expect(deleteReport([{ key: 'a', ok: true }, { key: 'b', ok: true }])).toEqual({ ok: true, text: '2개 태그를 삭제했습니다.', lines: [] });
    const many = Array.from({ length: 10 }, (_, i) => ({ key: `k${i}`, ok: false, message: 'gone' }));
    const r = deleteReport([{ key: 'a', ok: true }, ...many]);
    expect([r.text, r.lines.length, r.lines[0]]).toEqual(['1개 삭제, 10개 실패', 8, 'k0: gone']);
    expect([clearWordMatches('초기화'), clearWordMatches('초기화 '), clearWordMatches('')]).toEqual([true, false, false]);
  });
});

describe('tag statistics', () => {
  it.each<[string, unknown, unknown, { digitalAlarms: number; analogAlarms: number; collection: number }]>([
    ['lists', [{ type: 'AI' }, { tagType: 'bo' }, { type: 'VA' }], [{}, {}], { digitalAlarms: 1, analogAlarms: 2, collection: 2 }],
    ['wrapped', { alarms: [{ type: 'BI' }] }, { models: [{}] }, { digitalAlarms: 1, analogAlarms: 0, collection: 1 }],
    ['a map and a count', { a: { type: 'AO' }, b: { type: 'BD' } }, { count: 7 }, { digitalAlarms: 1, analogAlarms: 1, collection: 7 }],
    ['nothing served', null, null, { digitalAlarms: 0, analogAlarms: 0, collection: 0 }],
  ])('counts alarms and collection models given as %s', (_, alarms, models, expected) => expect(extraCounts(alarms, models)).toEqual(expected));


  it('counts by kind from the map or its data member', () => {
    const map = {
      AI: { a: { type: 'AI' }, b: { type: 'AI' } },
      VA: { v: {} },
      SV: { s: { tagType: 'sv' } },
      BO: { o: { type: 'BO' } },
      string: { x: { type: 'STRING' } },
    };
    const s = { groups: 5, total: 6, virtual: 2, real: 4, analog: 3, digital: 1, text: 2 };
    expect(tagStatistics(map)).toEqual(s);
    expect(tagStatistics({ data: map })).toEqual(s);
  });
});
