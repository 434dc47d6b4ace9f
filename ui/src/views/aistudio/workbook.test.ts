import ExcelJS from 'exceljs';
import { describe, expect, it } from 'vitest';
import { parseListSheet } from './list';
import { parseScheduleSheet } from './schedule';
import { parseWorkbook } from './workbook';
import { writeXls, type WCell } from '../../frame/testing/xlsWriter';

type Cell = string | number | ExcelJS.CellValue;
async function workbook(sheets: Record<string, Cell[][]>): Promise<Uint8Array> {
  const wb = new ExcelJS.Workbook();
  for (const [name, rows] of Object.entries(sheets)) {
    const ws = wb.addWorksheet(name);
    rows.forEach((r) => ws.addRow(r));
  }
  return new Uint8Array(await wb.xlsx.writeBuffer());
}

const IO_LIST: Cell[][] = [
  ['IO LIST'],
  ['DDC : DDC-01'],
  ['No', 'Point Name', 'IO Type', 'Modbus Address', 'Range', 'Remark'],
  [1, 'AHU-1 급기온도', 'AI', '30001', '0~50 ℃', { formula: 'CONCAT("<b>","&")', result: '<b>&' }],
  [2, 'AHU-1 기동/정지', 'AO', '30002', '', ''],
  [3, 'AHU-1 운전상태', 'DI', '30003', '', ''],
  [4, 'SPARE', 'DI', '10004', '', ''],
  [5, 'AHU-1 필터경보', 'DI', { formula: 'TEXT(10005,"0")', result: '10005' }, '', ''],
];

describe('IO list sheets', () => {
  it('finds the header, reads formulas as values, warns on ill-fitting areas and counts spares', async () => {
    const r = await parseWorkbook(await workbook({ IO: IO_LIST }), 'C:/site/IO.xlsx');
    expect(r.name).toBe('IO.xlsx');
    const s = r.sheets[0];
    expect(s).toMatchObject({ ok: true, format: 'list', headerRow: 3, spare: 1 });
    expect(s.mapping?.confidence).toBe(0.9);
    expect(s.points.map((p) => [p.name, p.ioType, p.modbusAddress, p.controller])).toEqual([
      ['AHU-1 급기온도', 'AI', '30001', 'DDC-01'],
      ['AHU-1 기동/정지', 'AO', '30002', 'DDC-01'],
      ['AHU-1 운전상태', 'DI', '30003', 'DDC-01'],
      ['AHU-1 필터경보', 'DI', '10005', 'DDC-01'],
    ]);
    expect(s.points[0]).toMatchObject({ rangeMin: 0, rangeMax: 50, unit: '℃', remark: '<b>&', equipment: 'AHU-1', addressKind: 'modbus' });
    expect(s.points[1].warnings).toEqual(['AO인데 주소가 input 영역']);
    expect(s.points[2].warnings).toEqual([]);
  });

  it('joins a two-row header and maps the joined labels', () => {
    const r = parseListSheet([
      ['번호', '관제점', '신호', '주소', ''],
      ['', '명칭', '구분', 'Modbus', '단위'],
      ['1', '냉수 공급온도', 'AI', '40001', '℃'],
      ['2', '냉수 환수온도', 'AI', '40002', '℃'],
      ['3', '냉동기 운전', 'DI', '10001', ''],
    ], 'f.xlsx', 'Sheet1');
    expect(r).toMatchObject({ ok: true, headerRow: 1, header: ['번호', '관제점 명칭', '신호 구분', '주소 Modbus', '단위'] });
    expect(r.points.map((p) => [p.source.row, p.name, p.ioType, p.modbusAddress, p.unit])).toEqual([
      [3, '냉수 공급온도', 'AI', '40001', '℃'],
      [4, '냉수 환수온도', 'AI', '40002', '℃'],
      [5, '냉동기 운전', 'DI', '10001', undefined],
    ]);
  });

  it('carries a type down a block, and corrects columns by their values', () => {
    const r = parseListSheet([
      ['No', 'Name', 'Type', '주소'],
      ['1', '1층 온도', 'AI', 'AI-01'],
      ['2', '2층 온도', '', 'AI-02'],
      ['3', '3층 온도', '', 'AI-03'],
      ['4', '펌프 기동', 'DO', 'DO-01'],
      ['5', '팬 기동', '', 'DO-02'],
    ], 'f.xlsx', 'Sheet1');
    expect(r.ok).toBe(true);
    expect(r.points.map((p) => [p.ioType, p.typeFrom, p.terminal])).toEqual([
      ['AI', 'column', 'AI-01'], ['AI', 'column', 'AI-02'], ['AI', 'column', 'AI-03'], ['DO', 'column', 'DO-01'], ['DO', 'column', 'DO-02'],
    ]);
    expect(r.mapping?.notes).toEqual(["'주소' 열은 Modbus 주소가 아니라 단자 번호로 판단"]);
  });

  it.each<[string, string[][], string]>([
    ['no header', [['a', 'b'], ['1', '2']], '머리글 줄을 찾지 못함'],
    ['a quotation', [['No', 'Name', '단가', '금액'], ['1', 'x', '100', '200']], '견적·내역서 양식'],
    ['no name column', [['No', 'Type', 'Address'], ['1', 'AI', '40001']], '포인트 이름 열 없음'],
    ['too few points', [['No', 'Name', 'Type'], ['1', '온도', 'AI'], ['2', '습도', 'AI']], '관제점 2개뿐'],
    ['no type or address', [['No', 'Name', 'Remark'], ['1', '온도', ''], ['2', '습도', ''], ['3', '압력', '']], '신호 종류·주소 열 없음'],
  ])('fails on %s', (_, rows, reason) => expect(parseListSheet(rows, 'f', 'Sheet')).toMatchObject({ ok: false, reason }));
});

describe('point schedules', () => {
  const rows = [
    ['관제점 일람표'],
    ['장비명', '위치', 'DI', '', 'DO', 'AI', '합계'],
    ['', '', '상태', '경보', '기동', '온도', ''],
    ['AHU-1', 'B1', '2', '1', '1', '65', '69'],
    ['예비', '', '1', '', '', '', '1'],
    ['합계', '', '3', '1', '1', '65', '70'],
  ];
  it('turns counts into points named by equipment and kind label', () => {
    const r = parseScheduleSheet(rows, 'f.xlsx', '일람');
    expect(r).toMatchObject({ ok: true, format: 'schedule', headerRow: 2, spare: 1, byType: { DI: 3, DO: 1 }, kindLabels: 4 });
    expect(r.points.map((p) => [p.name, p.ioType, p.kind, p.location, p.source.col])).toEqual([
      ['AHU-1 상태 #1', 'DI', '상태', 'B1', 3],
      ['AHU-1 상태 #2', 'DI', '상태', 'B1', 3],
      ['AHU-1 경보', 'DI', '경보', 'B1', 4],
      ['AHU-1 기동', 'DO', '기동정지', 'B1', 5],
    ]);
    expect(r.points[0].warnings).toEqual(['주소 미정 (일람표에는 주소가 없음)']);
  });
  it('is taken for a workbook sheet that is no list', async () => {
    const r = await parseWorkbook(await workbook({ 일람: rows }), 'f.xlsx');
    expect(r.sheets[0]).toMatchObject({ ok: true, format: 'schedule', listReason: '포인트 이름 열 없음' });
  });
  it.each<[string, string[][], string]>([
    ['no grouped header', [['장비', '비고'], ['AHU-1', '']], '신호 종류 묶음 머리글 없음'],
    ['no counts', [['장비', 'DI', 'DO'], ['AHU-1', '', '']], '일람표에 개수 칸이 없음'],
    ['no equipment column', [['DI', 'DO'], ['1', '2']], '장비 이름 열 없음'],
  ])('fails on %s', (_, r, reason) => expect(parseScheduleSheet(r, 'f', 's')).toMatchObject({ ok: false, reason }));
});

describe('workbooks', () => {
  it('lists a point on a summary sheet and another sheet once, from the other', async () => {
    const r = await parseWorkbook(await workbook({ 전체: IO_LIST, '3F': IO_LIST }), 'f.xlsx');
    expect(r.sheets.map((s) => [s.name, s.ok, s.reason, s.points.length])).toEqual([
      ['전체', false, '다른 시트와 전부 중복 (4개)', 0],
      ['3F', true, undefined, 4],
    ]);
    expect(r.duplicates).toBe(4);
  });
  it('reads an old binary workbook (.xls) as it reads the same sheets saved as .xlsx', async () => {
    // The .xls writer knows cached formula results only, as old files carry them.
    const asXls = (rows: Cell[][]): WCell[][] =>
      rows.map((r) => r.map((c) => (c && typeof c === 'object' && 'formula' in c ? { formulaText: String(c.result) } : (c as WCell))));
    const fromXlsx = await parseWorkbook(await workbook({ 전체: IO_LIST, '3F': IO_LIST }), 'site/IO');
    const fromXls = await parseWorkbook(writeXls([{ name: '전체', rows: asXls(IO_LIST) }, { name: '3F', rows: asXls(IO_LIST) }], { maxRecord: 40 }), 'site/IO');
    expect(fromXls.error).toBeUndefined();
    expect(fromXls).toEqual(fromXlsx);
    expect(fromXls.sheets[1]!.points.map((p) => p.modbusAddress)).toEqual(['30001', '30002', '30003', '10005']);
  });
  it.each<[string, Uint8Array, RegExp]>([
    ['an old binary workbook (.xls)', new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0]), /\.xls/],
    ['bytes that are no workbook', new TextEncoder().encode('not a workbook'), /./],
  ])('gives an entry with the error for %s', async (_, bytes, error) => {
    const r = await parseWorkbook(bytes, 'x/old.xls');
    expect(r.sheets).toEqual([]);
    expect(r.error).toMatch(error);
  });
});
