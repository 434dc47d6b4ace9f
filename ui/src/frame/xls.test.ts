import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { isDateFormat, readXls, XlsError } from './xls';
import { compoundFile, writeXls, type WSheet } from './testing/xlsWriter';

const KOREAN = '공조기 AHU-1 급기온도';
const SHEETS: WSheet[] = [
  {
    name: 'IO 일람',
    rows: [
      ['No', '관제점', '종류', '주소'],
      [1, KOREAN, 'AI', 40001],
      [2, 'AHU-1 운전', 'DO', 1],
      [3.25, { formulaText: '계산된 글' }, { formulaNumber: 12.5 }, { formulaBool: true }],
      [null, null, true, { error: 0x07 }],
      [-7, 1e10, 0.1, 123456789],
    ],
  },
  { name: 'Empty', rows: [] },
  { name: 'Dates', rows: [[new Date(Date.UTC(2024, 1, 29)), new Date(Date.UTC(2026, 11, 18))]] },
];

function table(sheets: ReturnType<typeof readXls>) {
  return sheets.map((s) => ({ name: s.name, rows: s.rows.map((r) => ({ n: r.number, v: Array.from(r.values, (x) => x ?? null) })) }));
}

const EXPECTED = [
  {
    name: 'IO 일람',
    rows: [
      { n: 1, v: ['No', '관제점', '종류', '주소'] },
      { n: 2, v: [1, KOREAN, 'AI', 40001] },
      { n: 3, v: [2, 'AHU-1 운전', 'DO', 1] },
      { n: 4, v: [3.25, { formula: '', result: '계산된 글' }, { formula: '', result: 12.5 }, { formula: '', result: true }] },
      { n: 5, v: [null, null, true, { error: '#DIV/0!' }] },
      { n: 6, v: [-7, 1e10, 0.1, 123456789] },
    ],
  },
  { name: 'Empty', rows: [] },
  { name: 'Dates', rows: [{ n: 1, v: [new Date(Date.UTC(2024, 1, 29)), new Date(Date.UTC(2026, 11, 18))] }] },
];

describe('reading .xls workbooks', () => {
  it.each([
    ['plain, in the main stream', {}],
    ['shared strings split across continuation records', { maxRecord: 23 }],
    ['small enough for the mini stream', { mini: true }],
    ['integers packed in MULRK records, 1904 dates', { mulrk: true, date1904: true }],
    ['a chart embedded in a sheet', { chartIn: [0] }],
  ])('%s', (_, options) => {
    expect(table(readXls(writeXls(SHEETS, options)))).toEqual(EXPECTED);
  });

  it('reads a workbook written by another program', () => {
    const bytes = new Uint8Array(readFileSync(new URL('./testing/independent.xls', import.meta.url)));
    expect(table(readXls(bytes))).toEqual([
      {
        name: 'IO 일람',
        rows: [
          { n: 1, v: ['No', '관제점', '종류', '주소'] },
          { n: 2, v: [1, '공조기 AHU-1 급기온도', 'AI', 40001] },
          { n: 3, v: [2, 'AHU-1 운전', 'DO', 1] },
          { n: 4, v: [3.25, 'x'.repeat(200), true, 0.1] },
        ],
      },
      { name: 'Second', rows: [{ n: 1, v: ['a', 1] }, { n: 2, v: [null, 2] }] },
    ]);
  });

  it('keeps long shared strings whole when a continuation record switches between narrow and wide characters', () => {
    const long = 'A'.repeat(40) + '가'.repeat(30) + 'B'.repeat(90);
    const rows = [[long, 'x'.repeat(300)], ['end']];
    const got = readXls(writeXls([{ name: 'S', rows }], { maxRecord: 50 }));
    expect(got[0]!.rows.map((r) => r.values)).toEqual(rows);
  });

  it.each([
    ['a truncated file', (b: Uint8Array) => b.subarray(0, 600)],
    ['a looping sector chain', (b: Uint8Array) => {
      const c = b.slice();
      // the first allocation entry after the table's own sector points back at itself
      new DataView(c.buffer).setUint32(512 + 4 * 1, 1, true);
      return c;
    }],
    ['a compound file without a workbook', () => compoundFile('Other', new Uint8Array(5000))],
    ['a workbook stream of garbage', () => compoundFile('Workbook', new Uint8Array(5000).fill(7))],
    ['a sheet offset outside the stream', (b: Uint8Array) => {
      const c = b.slice();
      const dv = new DataView(c.buffer);
      // find the BOUNDSHEET record in the workbook stream and point it far away
      for (let i = 512; i + 4 < c.length; i++)
        if (dv.getUint16(i, true) === 0x0085 && dv.getUint16(i + 2, true) > 8) {
          dv.setUint32(i + 4, 0x7fffffff, true);
          break;
        }
      return c;
    }],
  ])('refuses %s with a reason instead of hanging or crashing', (_, spoil) => {
    const bad = spoil(writeXls(SHEETS));
    expect(() => readXls(bad)).toThrow(XlsError);
  });
});

describe('date formats', () => {
  it.each([
    ['yyyy-mm-dd', true],
    ['h:mm AM/PM', true],
    ['[h]:mm:ss', true],
    ['[$-412]yyyy"년" m"월"', true],
    ['#,##0.00', false],
    ['0.00E+00', false],
    ['"days"0', false],
    ['[Red]#,##0', false],
    ['General', false],
  ])('%s → %s', (code, date) => expect(isDateFormat(code)).toBe(date));
});
