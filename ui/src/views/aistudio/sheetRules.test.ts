import { describe, expect, it } from 'vitest';
import { areaWarning, equipmentCode, groupOfHeader, kindOf, modbusAddress, parseRange, typeOfName, typeOfSheet, typeOfValue } from './sheetRules';

describe('signal type of a value', () => {
  it.each([
    ['AI', 'AI'], ['a0', 'AO'], ['B0', 'DO'], ['ad', 'AV'], ['Analog Input', 'AI'], ['아날로그 출력', 'AO'], ['디지털입력', 'DI'],
    ['BI', 'DI'], ['bo', 'DO'], ['Pulse Input', 'DI'], ['MV', 'BV'], ['di12', 'DI'], ['UO-3', 'AO'], ['uo3', 'AO'], ['xyz', undefined], ['', undefined],
  ])('%s → %s', (v, want) => expect(typeOfValue(v)).toBe(want));
});

describe('signal type of a sheet name and of a point name', () => {
  it.each([['Analog Input', 'AI'], ['AO', 'AO'], ['DI', 'DI'], ['3F 디지털출력', 'DO'], ['Binary Value', 'BV'], ['Main', undefined], ['Radio', undefined]])(
    'sheet %s → %s', (v, want) => expect(typeOfSheet(v)).toBe(want));
  it.each([
    ['AHU-1 기동 / 정지', 'DO'], ['Fan ON/OFF', 'DO'], ['펌프 운전상태', 'DI'], ['Filter alarm', 'DI'], ['냉수밸브 개도 제어', 'AO'],
    ['급기온도', 'AI'], ['CO 농도', 'AI'], ['COMMON', undefined], ['조명', undefined],
  ])('name %s → %s', (v, want) => expect(typeOfName(v)).toBe(want));
});

describe('kind and equipment code', () => {
  it.each([['급기팬 기동', '기동정지'], ['필터 경보', '경보'], ['운전 상태', '상태'], ['급기 온도', '온도'], ['CO2', '농도'], ['Damper', '댐퍼'], ['조명', '기타']])(
    'kind %s → %s', (v, want) => expect(kindOf(v)).toBe(want));
  it.each([['ahu - 3 급기', 'AHU-3'], ['AHU 3', 'AHU-3'], ['FCU12', 'FCU-12'], ['P-2A 펌프', 'P-2A'], ['펌프', undefined]])(
    'code %s → %s', (v, want) => expect(equipmentCode(v)).toBe(want));
});

describe('Modbus address', () => {
  it.each<[string, string | undefined, number | undefined]>([
    ['40001', 'holding', 0], ['%MW40001', 'holding', 0], ['%m40001', 'holding', 0], ['00017', 'coil', 16], ['300010', 'input', 9],
    ['10003', 'discrete', 2], ['20001', undefined, undefined], ['1234', undefined, undefined], ['4000123', undefined, undefined],
  ])('%s → %s %s', (text, area, offset) => {
    const a = modbusAddress(text);
    expect(a?.area).toBe(area);
    expect(a?.offset).toBe(offset);
  });
  it.each([
    ['AO', 'input', 'AO인데 주소가 input 영역'], ['DI', 'input', undefined], ['AI', 'coil', 'AI인데 주소가 coil 영역'], ['DO', 'holding', undefined], ['BV', 'input', 'BV인데 주소가 input 영역'],
  ] as const)('%s at %s', (type, area, want) => expect(areaWarning(type, area)).toBe(want));
});

describe('range and schedule column groups', () => {
  it.each([
    ['0~100 ℃', { min: 0, max: 100, unit: '℃' }], ['4 - 20 mA', { min: 4, max: 20, unit: 'mA' }], ['-10 to 50', { min: -10, max: 50, unit: '' }],
    ['%RH', { unit: '%RH' }], ['급기', undefined],
  ])('%s', (v, want) => expect(parseRange(v)).toEqual(want));
  it.each([['합계', 'TOTAL'], ['Sub Total', 'TOTAL'], ['계', 'TOTAL'], ['RS-485 통신', 'COMM'], ['D/I', 'DI'], ['UI', 'AI'], ['Pulse', 'DI'], ['비고', undefined]])(
    '%s → %s', (v, want) => expect(groupOfHeader(v)).toBe(want));
});
