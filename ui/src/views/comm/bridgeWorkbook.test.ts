import ExcelJS from 'exceljs';
import { describe, expect, it } from 'vitest';
import { fiveDigitAddress, readSheet, rowsToMappings, sampleWorkbook } from './bridgeWorkbook';

const fixedRandom = () => 0;

describe('bridge map workbook', () => {
  it('the sample round trip: its rows come back as map rows, with the explanation sheet', async () => {
    const bytes = await sampleWorkbook();
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.load(bytes);
    expect(wb.worksheets.map((w) => w.name)).toEqual(['mappings', '설명']);
    const rows = rowsToMappings(await readSheet('bacnet_modbus_bridge_sample.xlsx', bytes), 1000, fixedRandom);
    expect(rows.map((r) => [r.deviceId, r.objectType, r.instance, r.fc, r.address, r.priority])).toEqual([
      ['1001', 'AI', 1, 3, 40001, 16],
      ['1001', 'AO', 1, 3, 40021, 16],
      ['1001', 'AV', 1, 3, 40031, 16],
      ['1001', 'BI', 1, 2, 10001, 16],
      ['1001', 'BO', 1, 1, 1, 16],
    ]);
    // Fields the sheet does not name keep the row defaults.
    expect(rows[0]).toMatchObject({ id: '1000-00000', dataType: 'Int16', scale: 1, writable: false, byteOrder: 'ABCD' });
  });

  it('reads header synonyms and the loose cells of a filled-in sheet', () => {
    const rows = rowsToMappings(
      [
        [' Device ', '객체', 'Inst', 'Function Code', 'Modbus Address', '데이터타입', '스케일', '쓰기', 'PRI', 'Endian', 'note'],
        ['7', 'ao', '2', 'Holding Register', '400011', 'Float32', '0.1', 'yes', '0', 'CDAB', 'x'],
        ['7', 'BO', 'x', 'Coil', '300005', '', 'abc', 'no', '16', '', ''],
        ['7', 'BI', '1', 'Discrete Input', '100002', '', '', 'w', '3', '', ''],
        ['7', 'AI', '1', 'input', '0', '', '', '', '', '', ''],
        ['7', 'AI', '1', '9', '-5', '', '', '', '', '', ''],
        ['', 'AI', '1', '3', '', '', '', '', '', '', 'dropped: no device, no address'],
      ],
      1,
      fixedRandom,
    );
    expect(rows.map((r) => [r.objectType, r.instance, r.fc, r.address, r.dataType, r.scale, r.writable, r.priority, r.byteOrder])).toEqual([
      ['AO', 2, 3, 40011, 'Float32', 0.1, true, 16, 'CDAB'],
      ['BO', 0, 1, 30005, 'Int16', 1, false, 16, 'ABCD'],
      ['BI', 1, 2, 10002, 'Int16', 1, true, 3, 'ABCD'],
      ['AI', 1, 4, 0, 'Int16', 1, false, 16, 'ABCD'],
      ['AI', 1, 3, 0, 'Int16', 1, false, 16, 'ABCD'],
    ]);
  });

  it.each([
    [400001, 40001],
    [400011, 40011],
    [300001, 30001],
    [100001, 10001],
    [199999, 109999],
    [200000, 200000],
    [40001, 40001],
    [0, 0],
    [-3, 0],
  ])('address %i -> %i', (a, b) => expect(fiveDigitAddress(a)).toBe(b));

  it('a CSV sheet reads like a workbook', async () => {
    const csv = new TextEncoder().encode('\ufeffdeviceId,objectType,instance,fc,address\r\n"12",AV,4,3,400021\r\n');
    const rows = rowsToMappings(await readSheet('map.csv', csv.buffer as ArrayBuffer), 1, fixedRandom);
    expect(rows).toMatchObject([{ deviceId: '12', objectType: 'AV', instance: 4, fc: 3, address: 40021 }]);
  });
});
