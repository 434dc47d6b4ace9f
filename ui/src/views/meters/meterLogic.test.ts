import { describe, expect, it } from 'vitest';
import type { TagMap } from '../../api/tags';
import { checkForm, generateTags, meterKey, newForm, parseRatio, portChoices, ratioMismatch, registeredMeters, type MeterForm } from './meterLogic';

const adl = (over: Partial<MeterForm> = {}): MeterForm => ({
  ...newForm('ADL400'),
  port: 'COM3',
  slave: '5',
  ct: '200/5',
  pt: '1',
  extra: true,
  circuits: [{ circuit: 1, name: '냉동기', category: 'cooling_heating', system: '', zone: '', enabled: true }],
  ...over,
});

describe('register map → tags', () => {
  // [id, address, data type, unit, readExpr] for ADL400 on COM3, slave 5, CT 200/5 (40), PT 3300/110 (30).
  it.each([
    ['pm_COM3_5_kw', '5:40363', 'Int32', 'kW', 'x * 0.12'],
    ['pm_COM3_5_kwh', '5:40001', 'Int32', 'kWh', 'x * 12'],
    ['pm_COM3_5_va', '5:40098', 'Int16', 'V', 'x * 3'],
    ['pm_COM3_5_vb', '5:40099', 'Int16', 'V', 'x * 3'],
    ['pm_COM3_5_vc', '5:40100', 'Int16', 'V', 'x * 3'],
    ['pm_COM3_5_ia', '5:40101', 'Int16', 'A', 'x * 0.4'],
    ['pm_COM3_5_ib', '5:40102', 'Int16', 'A', 'x * 0.4'],
    ['pm_COM3_5_ic', '5:40103', 'Int16', 'A', 'x * 0.4'],
    ['pm_COM3_5_pf', '5:40119', 'Int16', '%', 'x * 0.1'],
    ['pm_COM3_5_hz', '5:40120', 'Int16', 'Hz', 'x * 0.01'],
    ['pm_COM3_5_pt', '5:40142', 'Int16', '', undefined],
    ['pm_COM3_5_ct', '5:40143', 'Int16', '', undefined],
    ['pm_COM3_5_kvar', '5:40371', 'Int32', 'kvar', 'x * 0.12'],
    ['pm_COM3_5_kva', '5:40379', 'Int32', 'kVA', 'x * 0.12'],
    ['pm_COM3_5_kvarh', '5:40031', 'Int32', 'kvarh', 'x * 12'],
  ])('ADL400 %s', (id, address, dataType, unit, expr) => {
    const tag = generateTags(adl({ pt: '3300/110' })).find((t) => t.id === id);
    expect(tag).toMatchObject({ type: 'AI', address, data_type: dataType, unit, comm_port: 'COM3', value: '0' });
    expect(tag?.readExpr).toBe(expr);
  });

  // ADW210 on COM4, slave 2, circuit 3 (starts at 40001 + 256 + 172).
  it.each([
    ['pm_COM4_2_c3_kw', '2:40457', 'kW', 'x / 1000'],
    ['pm_COM4_2_c3_kwh', '2:40489', 'kWh', undefined],
    ['pm_COM4_2_c3_va', '2:40429', 'V', undefined],
    ['pm_COM4_2_c3_vb', '2:40431', 'V', undefined],
    ['pm_COM4_2_c3_vc', '2:40433', 'V', undefined],
    ['pm_COM4_2_c3_ia', '2:40443', 'A', undefined],
    ['pm_COM4_2_c3_ib', '2:40445', 'A', undefined],
    ['pm_COM4_2_c3_ic', '2:40447', 'A', undefined],
    ['pm_COM4_2_c3_pf', '2:40481', '%', 'x * 100'],
    ['pm_COM4_2_c3_hz', '2:40441', 'Hz', undefined],
    ['pm_COM4_2_c3_kvar', '2:40465', 'kvar', 'x / 1000'],
    ['pm_COM4_2_c3_kva', '2:40473', 'kVA', 'x / 1000'],
    ['pm_COM4_2_c3_kvarh', '2:40505', 'kvarh', undefined],
  ])('ADW210 %s', (id, address, unit, expr) => {
    const f: MeterForm = { ...newForm('ADW210'), port: 'COM4', slave: '2', extra: true };
    f.circuits = f.circuits.map((c) => ({ ...c, enabled: c.circuit === 3, name: c.circuit === 3 ? '공조기' : '' }));
    const tag = generateTags(f).find((t) => t.id === id);
    expect(tag).toMatchObject({ type: 'AI', address, data_type: 'Float32', unit, description: '전력량계 ADW210 · 국번 2 · 회로 3' });
    expect(tag?.readExpr).toBe(expr);
  });

  it('gives the worked example of the single-circuit meter, its names, category and description', () => {
    const tags = generateTags(adl({ extra: false }));
    expect(tags.map((t) => t.id)).toEqual(['kw', 'kwh', 'va', 'vb', 'vc', 'ia', 'ib', 'ic', 'pf', 'hz', 'pt', 'ct'].map((c) => `pm_COM3_5_${c}`));
    const kw = tags[0];
    expect(kw).toMatchObject({ address: '5:40363', readExpr: 'x * 0.004', name: '냉동기 유효전력', bemsCategory: 'cooling_heating' });
    expect(kw.description).toBe('전력량계 ADL400 · 국번 5 · CT비 200/5 · PT비 1');
    expect(tags.find((t) => t.id === 'pm_COM3_5_va')?.readExpr).toBe('x * 0.1');
    expect(tags.filter((t) => t.bemsCategory)).toHaveLength(1);
    const none = generateTags(adl({ circuits: [{ circuit: 1, name: 'x', category: 'none', system: '', zone: '', enabled: true }] }));
    expect(none[0].bemsCategory).toBeUndefined();
  });
});

describe('meter keys, ratios and ports', () => {
  it.each([
    ['COM3', 5, null, 'pm_COM3_5'],
    ['COM4', 2, 3, 'pm_COM4_2_c3'],
    ['192.168.0.10', 1, null, 'pm_192168010_1'],
    ['127.0.0.1:5020', 7, 1, 'pm_1270015020_7_c1'],
  ])('%s slave %s circuit %s → %s', (port, slave, circuit, key) => expect(meterKey(port, slave, circuit)).toBe(key));

  it.each([
    ['200/5', 40],
    ['3300:110', 30],
    ['40', 40],
    ['', 1],
    ['  ', 1],
    ['200/0', null],
    ['0', null],
    ['-5', null],
    ['abc', null],
    ['1/2/3', null],
  ])('ratio %j → %s', (text, v) => expect(parseRatio(text)).toBe(v));

  it('lists enabled RTU ports and TCP addresses once, naming a shared address by its label', () => {
    const ports = portChoices({
      rtuConfig: [{ port: 'COM3', baudRate: '19200' }, { port: 'com3' }, { port: 'COM9', enabled: false }],
      tcpConfig: [
        { ip: '10.0.0.5', port: '502' },
        { ip: '10.0.0.6', port: '502', port_label: 'A' },
        { ip: '10.0.0.6', port: '502', port_label: 'B' },
      ],
    });
    expect(ports).toEqual([
      { value: 'COM3', label: 'COM3 · RTU 19200bps' },
      { value: '10.0.0.5:502', label: '10.0.0.5:502 · TCP' },
      { value: 'A', label: '10.0.0.6:502 · TCP' },
      { value: 'B', label: '10.0.0.6:502 · TCP' },
    ]);
  });
});

describe('form checks', () => {
  it('lists every missing field together', () => {
    const f = { ...newForm('ADW210'), slave: '0' };
    f.circuits = f.circuits.map((c) => ({ ...c, enabled: c.circuit <= 2 }));
    expect(checkForm(f, null)).toEqual({
      port: '통신 포트를 고르세요.',
      slave: '국번은 1~247 사이여야 합니다.',
      name1: '회로 1의 설비 이름을 넣으세요.',
      name2: '회로 2의 설비 이름을 넣으세요.',
    });
    expect(checkForm(newForm(''), null)).toMatchObject({ model: '기종을 고르세요.', port: '통신 포트를 고르세요.', name1: '설비 이름을 넣으세요.' });
    const bad = checkForm(adl({ ct: '200/0', pt: 'x' }), null);
    expect(bad.ct).toContain('200/5');
    expect(bad.pt).toContain('저압 직결이면 1입니다.');
    expect(checkForm({ ...adl(), circuits: [{ ...adl().circuits[0], enabled: false }] }, null).circuits).toBe('사용할 회로를 하나 이상 고르세요.');
  });

  it('refuses a meter key that is taken and a register another tag reads on the same port', () => {
    expect(checkForm(adl(), { AI: {} })).toEqual({});
    const taken: TagMap = { AI: { pm_COM3_5_kw: { id: 'pm_COM3_5_kw', address: '5:40363', comm_port: 'COM3' } } };
    expect(checkForm(adl(), taken).slave).toContain('pm_COM3_5');
    const reads: TagMap = { AI: { FLOW: { id: 'FLOW', address: '5:40098', comm_port: 'com3' } } };
    expect(checkForm(adl(), reads).slave).toContain('FLOW');
    // The same register on another port, or another slave, is free.
    expect(checkForm(adl(), { AI: { FLOW: { id: 'FLOW', address: '5:40098', comm_port: 'COM4' } } })).toEqual({});
    expect(checkForm(adl(), { AI: { FLOW: { id: 'FLOW', address: '6:40098', comm_port: 'COM3' } } })).toEqual({});
    // An address without a slave is slave 1's.
    expect(checkForm(adl({ slave: '1' }), { AI: { FLOW: { id: 'FLOW', address: '40098', comm_port: 'COM3' } } }).slave).toContain('FLOW');
  });
});

describe('registered meters', () => {
  const tags = generateTags(adl());
  const map: TagMap = { AI: Object.fromEntries([...tags, { id: 'pm_COM3_5_note_x' }, { id: 'TEMP' }].map((t) => [String(t.id), t])) };

  it('groups the pm_ tags by meter and reads name, model, port and ratios from the kw tag', () => {
    const [m, ...rest] = registeredMeters(map);
    expect(rest).toEqual([]);
    expect(m).toMatchObject({ key: 'pm_COM3_5', name: '냉동기', model: 'ADL400', port: 'COM3', ct: '200/5', pt: '1' });
    expect(m.points.kwh).toBe('pm_COM3_5_kwh');
  });

  it('warns when the meter’s own ratio registers differ', () => {
    const [m] = registeredMeters(map);
    expect(ratioMismatch(m, { pm_COM3_5_ct: 40, pm_COM3_5_pt: 1 })).toBeNull();
    expect(ratioMismatch(m, { pm_COM3_5_ct: 60, pm_COM3_5_pt: 1 })).toBe('등록 CT 200/5·PT 1 ≠ 계량기 CT 60·PT 1');
    expect(ratioMismatch(m, {})).toBeNull();
    expect(ratioMismatch(m, { pm_COM3_5_ct: 0, pm_COM3_5_pt: '0' })).toBeNull();
  });
});
