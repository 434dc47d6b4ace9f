import { describe, expect, it } from 'vitest';
import {
  defaultSettings,
  existingTags,
  failureLines,
  guess,
  interpret,
  kindOfPoint,
  linkOptions,
  modbusPoints,
  pieceFailure,
  planRange,
  planScan,
  readingNotice,
  readings,
  scanModeOf,
  scanNotice,
  tagsToAdd,
  unlinkedPorts,
  type AnalogType,
  type DiscoveredPoint,
  type Kind,
  type KindRange,
  type Piece,
  type ScanSettings,
} from './discoveryLogic';

const kr = (over: Partial<KindRange>): KindRange => ({ enabled: true, start: '', end: '', fc: 3, fcStart: '', fcEnd: '', ...over });

describe('range planning', () => {
  it.each<[string, Kind, Partial<KindRange>, 'absolute' | 'fc', boolean, { fc: number; base: number; start: number; end: number } | null]>([
    ['absolute AI 30001..30064', 'AI', { start: '30001', end: '30064' }, 'absolute', false, { fc: 4, base: 30001, start: 30001, end: 30064 }],
    ['the first digit chooses the code, not the kind', 'AI', { start: '40001', end: '40010' }, 'absolute', false, { fc: 3, base: 40001, start: 40001, end: 40010 }],
    ['coils from "0"', 'BO', { start: '00001', end: '00064' }, 'absolute', false, { fc: 1, base: 1, start: 1, end: 64 }],
    ['discrete inputs from "1"', 'BD', { start: '10001', end: '10002' }, 'absolute', false, { fc: 2, base: 10001, start: 10001, end: 10002 }],
    ['a multiple of 10000 lowers the base', 'AO', { start: '40000', end: '40009' }, 'absolute', false, { fc: 3, base: 40000, start: 40000, end: 40009 }],
    ['six digits', 'AI', { start: '300001', end: '300010' }, 'absolute', false, { fc: 4, base: 300001, start: 300001, end: 300010 }],
    ['six-digit discrete inputs', 'BI', { start: '100001', end: '100002' }, 'absolute', false, { fc: 2, base: 100001, start: 100001, end: 100002 }],
    ['a short text keeps the kind\'s code', 'AI', { start: '5', end: '9' }, 'absolute', false, { fc: 4, base: 30001, start: 5, end: 9 }],
    ['BO from 0 counts from 0', 'BO', { start: '0', end: '9' }, 'absolute', false, { fc: 1, base: 0, start: 0, end: 9 }],
    ['an empty end', 'AI', { start: '30001', end: ' ' }, 'absolute', false, null],
    ['function code 4 offsets', 'AI', { fc: 4, fcStart: '0000', fcEnd: '0063' }, 'fc', false, { fc: 4, base: 30001, start: 30001, end: 30064 }],
    ['function code 3 six digits by switch', 'AO', { fc: 3, fcStart: '0', fcEnd: '9' }, 'fc', true, { fc: 3, base: 400001, start: 400001, end: 400010 }],
    ['an offset of 10000 makes six digits', 'AI', { fc: 4, fcStart: '10000', fcEnd: '10009' }, 'fc', false, { fc: 4, base: 300001, start: 310001, end: 310010 }],
    ['coils keep base 1 with six digits', 'BO', { fc: 1, fcStart: '0', fcEnd: '9' }, 'fc', true, { fc: 1, base: 1, start: 1, end: 10 }],
    ['an empty offset', 'AI', { fc: 4, fcStart: '', fcEnd: '9' }, 'fc', false, null],
  ])('%s', (_, kind, over, mode, six, want) => {
    const got = planRange(kind, kr(over), mode, six);
    expect(got && { fc: got.fc, base: got.base, start: got.start, end: got.end }).toEqual(want);
  });
});

describe('100-point pieces', () => {
  const only = (kind: Kind, over: Partial<KindRange>, mode: ScanSettings['mode'] = 'absolute'): ScanSettings => {
    const s = defaultSettings();
    s.mode = mode;
    for (const k of Object.keys(s.kinds) as Kind[]) s.kinds[k].enabled = k === kind;
    s.kinds[kind] = { ...s.kinds[kind], ...over };
    return s;
  };
  const pieces = (s: ScanSettings) => {
    const p = planScan('tcp', 'real', s);
    if ('error' in p) throw new Error(p.error);
    return p.pieces.map(({ fc, offset, length }) => [fc, offset, length]);
  };
  it.each<[string, ScanSettings, number[][]]>([
    ['AI 30001..30064: one read of 64 from 0', only('AI', { start: '30001', end: '30064' }), [[4, 0, 64]]],
    ['AI 30001..30250: 100, 100 and 50', only('AI', { start: '30001', end: '30250' }), [[4, 0, 100], [4, 100, 100], [4, 200, 50]]],
    ['40000 reads from offset 0', only('AO', { start: '40000', end: '40001' }), [[3, 0, 2]]],
    ['exactly 100', only('AO', { start: '40101', end: '40200' }), [[3, 100, 100]]],
    ['function-code mode from offset 1792', only('AD', { fc: 4, fcStart: '1792', fcEnd: '2046' }, 'fc'), [[4, 1792, 100], [4, 1892, 100], [4, 1992, 55]]],
  ])('%s', (_, s, want) => expect(pieces(s)).toEqual(want));

  it('covers the kinds of the entry that are switched on', () => {
    const kinds = (channel: 'tcp' | 'rtu', scope: 'real' | 'virtual' | Kind, off: Kind[] = []) => {
      const s = defaultSettings();
      for (const k of off) s.kinds[k].enabled = false;
      const p = planScan(channel, scope, s);
      return 'error' in p ? p.error : p.ranges.map((r) => r.kind);
    };
    expect(kinds('tcp', 'real')).toEqual(['BO', 'BI', 'AO', 'AI', 'AD', 'BD']);
    expect(kinds('rtu', 'real')).toEqual(['BO', 'BI', 'AO', 'AI']);
    expect(kinds('tcp', 'real', ['BI', 'AD'])).toEqual(['BO', 'AO', 'AI', 'BD']);
    expect(kinds('rtu', 'AI')).toEqual(['AI']);
    expect(kinds('tcp', 'virtual')).toEqual(['AD', 'BD']);
    const s = defaultSettings();
    s.kinds.AO.end = '';
    expect(planScan('tcp', 'real', s)).toEqual({ error: '주소(Offset)를 입력해주세요' });
    s.kinds.AO.enabled = false;
    expect('error' in planScan('tcp', 'real', s)).toBe(false);
  });

  it('places answered points of later pieces at their own addresses', () => {
    const piece: Piece = { kind: 'AI', fc: 4, base: 30001, offset: 100, length: 2 };
    const got = modbusPoints(piece, [{ address: 0, name: 'Point_100', value: 5 }, { address: 1, name: 'Point_101', value: -1 }], '127.0.0.1');
    expect(got.map((p) => [p.key, p.name, p.address, p.value, p.type])).toEqual([
      ['tag_127001_30101', 'Point_30101', '30101', 5, 'AI'],
      ['tag_127001_30102', 'Point_30102', '30102', -1, 'AI'],
    ]);
    expect(modbusPoints(piece, [{ address: 0, value: 1 }], 'COM3')[0].name).toBe('Point_COM3_AI_30101');
    expect(modbusPoints(piece, [{ address: 0, value: 1 }], '')[0].key).toBe('tag_30101');
  });
});

describe('32-bit readings', () => {
  it.each<[string, number, number, { f1?: number; f2?: number; i32: number }]>([
    ['0x42AA 0x0000 is 85.0 in word order', 0x42aa, 0x0000, { f1: 85, i32: 0x42aa0000 }],
    ['swapped words read as f2', 0x0000, 0x42aa, { f2: 85, i32: 0x42aa }],
    ['53.6 rounded to two places', 0x4256, 0x6666, { f1: 53.6, i32: 0x42566666 }],
    ['a negative float and a negative int32 (signed words)', -15702, 0, { f1: -85, i32: -15702 * 65536 }],
    ['tiny and huge floats are dropped', 0x0001, 0x0001, { i32: 65537 }],
  ])('%s', (_, w0, w1, want) => expect(readings(w0, w1)).toEqual(want));

  const ai = (address: number, value: number): DiscoveredPoint => ({ key: `k${address}`, name: `P${address}`, type: 'AI', address: String(address), value, status: 'OK' });
  const shownOf = (pts: DiscoveredPoint[], t: AnalogType) => {
    const { shown } = interpret(pts, t);
    return pts.map((p) => {
      const s = shown.get(`AI:${p.address}`)!;
      return s.secondOf !== null ? `2nd of ${s.secondOf}` : `${s.value}${s.plain16 ? ' plain' : ''}`;
    });
  };
  it.each<[string, Array<[number, number]>, AnalogType, string[]]>([
    ['Float32: 30001 is 85.0 and 30002 its second word', [[30001, 0x42aa], [30002, 0]], 'Float32', ['85', '2nd of 30001']],
    ['Float32 in pairs', [[30001, 0x42aa], [30002, 0], [30003, 0x4256], [30004, 0x6666]], 'Float32', ['85', '2nd of 30001', '53.6', '2nd of 30003']],
    ['Int16 shows the words', [[30001, 0x42aa], [30002, 0]], 'Int16', ['17066', '0']],
    ['Int32 joins the words', [[30001, 1], [30002, 2]], 'Int32', ['65538', '2nd of 30001']],
    ['a small word followed by zero is a plain 16-bit value', [[30001, 53], [30002, 0], [30003, 99], [30004, 0]], 'Float32', ['53 plain', '0', '99 plain', '0']],
    ['the last register has no pair', [[30001, 7]], 'Float32', ['7']],
  ])('%s', (_, regs, t, want) => expect(shownOf(regs.map(([a, v]) => ai(a, v)), t)).toEqual(want));

  it('tells which addresses to add, or that the registers are still 16-bit', () => {
    const wide = interpret([ai(30001, 0x42aa), ai(30002, 0)], 'Float32').shown;
    expect(readingNotice(wide, 'Float32')).toBe('Float32는 주소 2칸입니다. 30001·30003·30005만 추가하고 30002·30004·30006은 빼세요.');
    const plain = interpret([ai(30001, 53), ai(30002, 0)], 'Int32').shown;
    expect(readingNotice(plain, 'Int32')).toMatch(/^레지스터가 아직 Int16입니다 \(53, 0, 99…\)\. 브리지 매핑 타입을 Int32로 저장한/);
    expect(readingNotice(wide, 'Int16')).toBeNull();
  });
});

describe('guesses', () => {
  it.each<[string | null, number, string | null]>([
    ['BO', 1, '제어 명령 (기동/정지/열림)'],
    ['BD', 0, '제어 명령 (기동/정지/열림)'],
    ['BI', 1, '상태/알람 (운전/정지/이상)'],
    ['BI', 3, '디지털 상태/제어'],
    ['AI', 5000, '인버터 설정/현재 주파수 (x100 Hz)'],
    ['AI', 950, '보일러/중온수 온도 (x10 ℃)'],
    ['AI', 550, '급탕/난방/공조 온도 (x10 ℃)'],
    ['AI', 250, '실내/환수/외기 온도 (x10 ℃)'],
    ['AI', 101, '실내/환수/외기 온도 (x10 ℃)'],
    ['AI', 800, 'CO2 농도(ppm) / 압력'],
    ['AI', 800.5, '미세먼지/전압/전류/유량'],
    ['AI', -12, '외기/냉동창고 온도 (℃)'],
    ['AI', 12.5, '냉수/냉기/외기 온도 (℃)'],
    ['AI', 24.3, '실내/환수 온도 (℃)'],
    ['AO', 55, '급탕/난방 공급/환수 온도 (℃)'],
    ['AO', 85, '보일러/중온수 공급 온도 (℃)'],
    ['AI', 100, '보일러/중온수 공급 온도 (℃)'],
    ['AI', 3000, 'CO2 / 차압 / 전력량 / RPM'],
    ['AI', 2500.5, 'CO2 / 차압 / 전력량 / RPM'],
    ['AI', -40, null],
    [null, 24, '실내/환수 온도 (℃)'],
  ])('%s %s', (kind, value, want) => expect(guess(kind, value)).toBe(want));
});

describe('failed pieces', () => {
  const piece = (kind: Kind, base: number, offset: number, length: number): Piece => ({ kind, fc: 4, base, offset, length });
  it('merges neighbouring pieces of one kind with the same error', () => {
    const f = [
      pieceFailure(piece('AI', 30001, 0, 100), 'Modbus 응답 타임아웃'),
      pieceFailure(piece('AI', 30001, 100, 100), 'Modbus 응답 타임아웃'),
      pieceFailure(piece('AI', 30001, 200, 50), 'Modbus 응답 길이 이상: 600'),
      pieceFailure(piece('AO', 40001, 0, 10), ''),
      pieceFailure(piece('AO', 40001, 20, 10), ''),
    ];
    expect(failureLines(f)).toEqual(['AI: 30001~30200 (Modbus 응답 타임아웃)', 'AI: 30201~30250 (Modbus 응답 길이 이상: 600)', 'AO: 40001~40010 (Timeout)', 'AO: 40021~40030 (Timeout)']);
  });
  it('words the outcome by what was found', () => {
    const fail = [pieceFailure(piece('AI', 30001, 0, 64), 'x')];
    const ranges = [{ kind: 'AI' as const, fc: 4, base: 30001, start: 30001, end: 30064 }];
    expect(scanNotice(0, fail, ranges, 'tcp')).toMatchObject({ title: '검색된 태그가 없습니다.', lines: ['설정된 주소 범위 내에 값을 찾지 못했습니다.', '[상세 사유]', 'AI: 30001~30064 (x)'] });
    expect(scanNotice(3, fail, ranges, 'tcp')?.lines[0]).toBe('검색된 태그 외에 다음 구간은 찾지 못했습니다:');
    expect(scanNotice(3, fail, ranges, 'rtu')?.lines[0]).toBe('검색된 태그 이외의 다음 구간에선 값을 찾지 못했습니다:');
    expect(scanNotice(0, [], ranges, 'tcp')?.lines).toEqual(['설정된 주소 범위 (AI: 30001~30064) 내에 등록된 값을 찾지 못했습니다.']);
    expect(scanNotice(3, [], ranges, 'tcp')).toBeNull();
  });
});

describe('points that are tags already', () => {
  const p = (key: string, name: string, type: string, address: string): DiscoveredPoint => ({ key, name, type, address, value: 1, status: 'OK' });
  const tags = {
    AI: { T1: { id: 'T1', name: '공급 온도', address: '30001', comm_port: '127.0.0.1' } },
    AO: { tag_127001_40001: { id: 'tag_127001_40001', name: 'Point_40001' } },
  };
  it('matches by id, by name, or by address, kind and link', () => {
    const points = [p('tag_127001_40001', 'x', 'AO', '40001'), p('a', '공급 온도', 'AI', '1'), p('b', 'y', 'AI', '30001'), p('c', 'z', 'AO', '30001'), p('d', 'w', 'AI', '30002')];
    expect(Object.fromEntries([...existingTags(points, tags, '127.0.0.1')].map(([k, t]) => [k, t.id]))).toEqual({ tag_127001_40001: 'tag_127001_40001', a: 'T1', b: 'T1' });
    expect(existingTags([points[2]], tags, '10.0.0.9').size).toBe(0);
  });
  it('posts only the new ones, with the analog type on analog kinds', () => {
    const chosen = [p('tag_127001_40001', 'Point_40001', 'AO', '40001'), p('tag_127001_40002', 'Point_40002', 'AO', '40002'), p('tag_127001_1', 'Point_1', 'BO', '1')];
    const { add, skipped } = tagsToAdd(chosen, tags, '127.0.0.1', 'Float32');
    expect(skipped).toBe(1);
    expect(add).toEqual([
      { key: 'tag_127001_40002', name: 'Point_40002', type: 'AO', address: '40002', value: 1, commPort: '127.0.0.1', dataType: 'Float32' },
      { key: 'tag_127001_1', name: 'Point_1', type: 'BO', address: '1', value: 1, commPort: '127.0.0.1', dataType: 'Int16' },
    ]);
  });
  it.each<[string, string, string]>([
    ['AI_3', 'AV', 'AI'],
    ['1201_AV_1', 'AV', 'AV'],
    ['x', 'Holding Register', 'AO'],
    ['x', 'Discrete Input', 'BI'],
    ['x', 'Coil', 'BO'],
    ['x', 'something', 'AI'],
  ])('kind of %s (%s)', (key, type, want) => expect(kindOfPoint(p(key, 'n', type, '1'))).toBe(want));
});

describe('unlinked ports', () => {
  it('counts COM and CH ports that no RTU link names, in natural order', () => {
    const tags = {
      AI: {
        a: { comm_port: 'com10' },
        b: { comm_port: 'COM2' },
        c: { comm_port: 'COM3' },
        d: { comm_port: 'ch1' },
        e: { comm_port: '127.0.0.1' },
      },
      BO: { tag_COM2_5: {}, f: { comm_port: 'CH7' } },
    };
    expect(unlinkedPorts(tags, [{ port: 'COM3', channelId: 'CH1' }])).toEqual([
      { port: 'CH7', count: 1 },
      { port: 'COM2', count: 2 },
      { port: 'COM10', count: 1 },
    ]);
  });
});

describe('links and scan modes', () => {
  it('lists one entry per configured link, from a list, one object or JSON text', () => {
    const configs = {
      tcpConfig: JSON.stringify([{ ip: '10.0.0.5, 10.0.0.6', port: '1502', slaveId: '3' }, { ip: '10.0.0.7' }]),
      rtuConfig: { port: 'COM4', slaveId: 2 },
      bacnetIpConfig: [{ ip: '10.0.0.9', port: '47808', deviceId: '1201' }],
      restapiConfig: [{ endpointUrl: 'http://10.0.0.10' }],
    };
    expect(linkOptions(configs, 'tcp').map((o) => [o.label, o.detail, o.commPort])).toEqual([
      ['TCP: 10.0.0.5', 'Port:1502 | ID:3', '10.0.0.5'],
      ['TCP: 10.0.0.7', 'Port:502 | ID:1', '10.0.0.7'],
    ]);
    expect(linkOptions(configs, 'rtu').map((o) => [o.label, o.commPort])).toEqual([['RTU: COM4', 'COM4']]);
    expect(linkOptions(configs, 'bacnet').map((o) => o.detail)).toEqual(['Port:47808 | ID:1201']);
    expect(linkOptions(configs, 'restapi').map((o) => o.detail)).toEqual(['/modbus/tags']);
    expect(linkOptions({ tcpConfig: 'not json' }, 'tcp')).toEqual([]);
  });
  it.each<[string, { sharedBus: boolean; networkNumber: number; macAddress: string }, string]>([
    ['a shared bus wins', { sharedBus: true, networkNumber: 5, macAddress: '0A' }, 'shared'],
    ['a network number means a router', { sharedBus: false, networkNumber: 5, macAddress: '' }, 'routed'],
    ['a MAC address means a router', { sharedBus: false, networkNumber: 0, macAddress: '0A' }, 'routed'],
    ['otherwise direct', { sharedBus: false, networkNumber: 0, macAddress: ' ' }, 'direct'],
  ])('%s', (_, d, want) => expect(scanModeOf(d)).toBe(want));
});
