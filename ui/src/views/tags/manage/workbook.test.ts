import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { rowOf } from './tagManageLogic';
import { EXPORT_HEADER, SAMPLES, columnLetter, csvSheet, exportOfRecords, exportRows, mapHeader, planImport, sheetOf, type Cell, type SheetData } from './workbook';
import { cellValue } from './xlsx';

const tags = [
  rowOf({ id: 'tag_COM3_17', name: '공급 온도', type: 'AI', comm_port: 'COM3', address: '', value: '23.5', scale: 0.1 }, 'AI', ''),
  rowOf({ id: 'FAN', name: 'Fan, "main"', type: 'BO', comm_port: '10.0.0.5:502', address: '3:11', value: '1', scale: 1 }, 'BO', ''),
  rowOf({ id: 'analog_virtual_2', name: 'Set', type: 'VA', address: 'VA:virtual', value: '-4', scale: null }, 'VA', ''),
  rowOf({ id: 'note', name: 'Note', type: 'SV', address: 'virtual', value: 'ok' }, 'SV', ''),
  rowOf({ id: 'odd', name: 'Odd', type: 'XX', value: '0' }, 'XX', ''),
];

const sheet = (rows: Cell[][], name = 'Tags'): SheetData => ({ name, rows: rows.map((cells, i) => ({ number: i + 1, cells })) });

describe('workbook columns', () => {
  it('exports one row per known kind, the address from the id when empty', () => {
    const rows = exportRows(tags, (k) => (k === 'FAN' ? 0 : undefined));
    expect(rows).toEqual([
      ['tag_COM3_17', '공급 온도', 'AI', 'COM3', '17', '23.5', 'OK', 0.1],
      ['FAN', 'Fan, "main"', 'BO', '10.0.0.5:502', '3:11', '0', 'OK', 1],
      ['analog_virtual_2', 'Set', 'VA', '', 'VA:virtual', '-4', 'OK', ''],
      ['note', 'Note', 'SV', '', 'virtual', 'ok', 'OK', ''],
    ]);
  });

  it('reads its own export back into the same rows (the round trip is identical)', () => {
    const first = exportRows(tags);
    const plan = planImport([sheetOf(EXPORT_HEADER, first)]);
    expect(plan.problems).toEqual([]);
    expect(exportOfRecords(plan.tags)).toEqual(first);
    // And once more: nothing drifts on a second trip.
    expect(exportOfRecords(planImport([sheetOf(EXPORT_HEADER, exportOfRecords(plan.tags))]).tags)).toEqual(first);
  });

  it('maps header names with blanks removed and any case, the first accepted name winning', () => {
    expect(mapHeader(['ID', ' Tag Id ', 'NAME', '종류', 'Min', '최대 스케일', 'Comm Port', '국번'])).toEqual({
      id: 1, name: 2, kind: 3, min: 4, max: 5, port: 6, slave: 7,
    });
    expect(columnLetter(0) + columnLetter(25) + columnLetter(26) + columnLetter(27)).toBe('AZAAAB');
  });

  it('fills addresses, slaves and ports as the import rules say', () => {
    const plan = planImport(
      [
        sheet([['Notes'], ['x']], 'Readme'),
        sheet([
          ['key', 'name', 'type', 'address', 'slave', 'comm_port', 'value', '설명'],
          ['tag_COM3_17', 'A', 'ai', null, null, null, null, null],
          ['P1', 'B', 'AI', '40001', '#3', 'X', '5', 'c'],
          ['P2', 'C', 'AI', '40001', '0', 'X', null, null],
          ['P3', 'D', 'AI', '40001', '248', 'X', null, null],
          ['P4', 'E', 'BO', null, null, 'X', null, null],
          ['V1', null, null, null, null, null, null, null],
          [null, 'no id', 'AI', null, null, null, null, null],
          [null, null, null, null, null, null, null, null],
        ]),
      ],
      { random: () => 0.5, bacnetDevice: '1001' },
    );
    expect(plan.sheet).toBe('Tags');
    expect(plan.tags.map((r) => [r.id, r.name, r.type, r.address, r.comm_port, r.value])).toEqual([
      ['tag_COM3_17', 'A', 'AI', '17', 'COM3', '0'],
      ['P1', 'B', 'AI', '3:40001', 'X', '5'],
      ['P2', 'C', 'AI', '40001', 'X', '0'],
      ['P3', 'D', 'AI', '40001', 'X', '0'],
      ['P4', 'E', 'BO', '', 'X', '0'],
      ['V1', 'Imported_500', 'VA', 'virtual', 'bacnet:1001', '0'],
    ]);
    expect(plan.tags.every((r) => r.mobileExpose === true)).toBe(true);
    expect(plan.tags[1]).toMatchObject({ comment: 'c', description: 'c' });
    expect([plan.derived, plan.unaddressed]).toEqual([['A'], ['E']]);
  });

  it('checks every row and reports each bad one by row and column, keeping only the good rows', () => {
    const plan = planImport([
      sheet([
        ['태그 ID (Key)', '태그 종류 (Type)', '가상 소수점 (Scale)', 'min', 'max'],
        ['ok1', 'AI', '0.1', '0', '100'],
        ['bad1', 'XYZ', '1', null, null],
        ['bad2', 'AI', 'abc', null, '1e3'],
        ['ok1', 'AI', null, null, null],
        ['bad3', 'AI', { bad: 'formula', text: '=A1*2' }, null, null],
        ['bad4', { bad: 'error', text: '#REF!' }, null, null, null],
        ['ok2', 'VD', null, '-5', '.5'],
      ]),
    ]);
    expect(plan.tags.map((r) => r.id)).toEqual(['ok1', 'ok2']);
    expect(plan.problems.map((p) => [p.row, p.column, p.header])).toEqual([
      [3, 'B', '태그 종류 (Type)'],
      [4, 'C', '가상 소수점 (Scale)'],
      [5, 'A', '태그 ID (Key)'],
      [6, 'C', '가상 소수점 (Scale)'],
      [7, 'B', '태그 종류 (Type)'],
    ]);
    expect(plan.problems.map((p) => p.reason)).toEqual([
      '알 수 없는 태그 종류 "XYZ"',
      '숫자가 아님 "abc"',
      '태그 ID "ok1"가 2행과 중복',
      '값이 없는 수식 =A1*2',
      '오류 값 #REF!',
    ]);
  });

  it('reads a formula by its stored result and never computes one', () => {
    expect(cellValue({ formula: 'SUM(A1:A2)', result: 7 })).toBe(7);
    expect(cellValue({ sharedFormula: 'B2', result: 'AI' })).toBe('AI');
    expect(cellValue({ formula: 'A1*2' })).toEqual({ bad: 'formula', text: '=A1*2' });
    expect(cellValue({ error: '#DIV/0!' })).toEqual({ bad: 'error', text: '#DIV/0!' });
    expect(cellValue({ richText: [{ text: 'a' }, { text: 'b' }] })).toBe('ab');
    // A CSV cell that looks like a formula is text.
    const plan = planImport([csvSheet('\uFEFFkey,name,type\r\n"=1+1","a, ""b""",VA\r\n')]);
    expect(plan.tags.map((r) => [r.id, r.name])).toEqual([['=1+1', 'a, "b"']]);
  });

  it('says why nothing was found: an empty sheet or a missing id header', () => {
    expect(planImport([sheet([['태그 ID (Key)']])])).toMatchObject({ empty: true, tags: [] });
    expect(planImport([sheet([['Name', 'Type'], ['a', 'AI']], 'S')])).toMatchObject({ sheet: 'S', empty: false, tags: [], headers: ['Name', 'Type'] });
  });

  it('writes samples that import cleanly', () => {
    for (const s of Object.values(SAMPLES)) {
      const plan = planImport([sheetOf(EXPORT_HEADER.slice(0, 5), s.rows)]);
      expect([plan.problems, plan.tags.length]).toEqual([[], s.rows.length]);
    }
    expect(SAMPLES.basic.rows.map((r) => r[2])).toEqual(['AI', 'AO', 'BI', 'BO', 'AD', 'BD', 'VA', 'VD']);
  });
});

// The workbook library is large: it must come only when a workbook is read or written.
describe('workbook library loading', () => {
  const src = join(__dirname, '../../..');
  const files = (dir: string): string[] =>
    readdirSync(dir).flatMap((n) => {
      const p = join(dir, n);
      return statSync(p).isDirectory() ? files(p) : /\.tsx?$/.test(n) && !/\.test\.tsx?$/.test(n) ? [p] : [];
    });

  it('reaches exceljs and its wrapper through dynamic imports only', () => {
    const staticImports = files(src)
      .filter((f) => /^\s*import\s[^(]*from\s+'(exceljs|[./]+xlsx)'/m.test(readFileSync(f, 'utf8').replace(/^\s*import type .*$/gm, '')))
      .map((f) => relative(src, f));
    expect(staticImports).toEqual([]);
    expect(readFileSync(join(src, 'frame', 'workbookLib.ts'), 'utf8')).toContain("import('exceljs')");
  });
});

describe('workbook files', () => {
  it('reads an old binary workbook (.xls) into the same sheets as the .xlsx of the same rows', async () => {
    const { readTagFile, writeWorkbook } = await import('./xlsx');
    const { writeXls } = await import('../../../frame/testing/xlsWriter');
    const rows: (string | number)[][] = [
      ['tag_COM3_17', '공급 온도', 'AI', 'COM3', '17', 0.1],
      ['FAN', 'Fan, "main"', 'BO', '10.0.0.5:502', '3:11', 1],
    ];
    const xlsx = await readTagFile(new File([(await writeWorkbook('Tags', [...EXPORT_HEADER], rows)) as Uint8Array<ArrayBuffer>], 'tags.xlsx'));
    const xls = await readTagFile(new File([writeXls([{ name: 'Tags', rows: [[...EXPORT_HEADER], ...rows] }]) as Uint8Array<ArrayBuffer>], 'tags.xls'));
    expect(xls).toEqual(xlsx);
    expect(planImport(xls).tags.map((r) => r.id)).toEqual(['tag_COM3_17', 'FAN']);
  });
});
