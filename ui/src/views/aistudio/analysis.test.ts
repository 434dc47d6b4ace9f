import ExcelJS from 'exceljs';
import { describe, expect, it } from 'vitest';
import { analyzeSite, baseName, draftTags, importRecord, latestFiles, type ScanEntry } from './analysis';
import { dxfText, scheduleDrawing } from './dxfFixture';
import { draftWorkbook, reportHtml } from './report';
import type { Point } from './schedule';

const pt = (name: string, over: Partial<Point> = {}): Point => ({
  name, kind: '기타', warnings: [], ioType: 'AI', source: { kind: 'excel', file: 'C:/site/IO.xlsx', sheet: 'IO', row: 3 }, ...over,
});

describe('latest files', () => {
  it.each([
    ['IO_LIST_rev2.xlsx', 'iolist'], ['IO_LIST.xlsx', 'iolist'], ['IO LIST (2).xlsx', 'iolist'], ['IO_LIST_20240101.xlsx', 'iolist'],
    ['IO_LIST 최종 copy.xlsx', 'iolist'], ['Chiller.xlsx', 'chiller'], ['관제점 일람표 R3.xlsx', '관제점일람표'],
  ])('%s → %s', (n, want) => expect(baseName(`C:/a/${n}`)).toBe(want));
  it('keeps the newest of a group and names it for the others', () => {
    const r = latestFiles([
      { path: '/s/IO_LIST.xlsx', size: 1, modified: 1 },
      { path: '/s/IO_LIST_rev2.xlsx', size: 1, modified: 2 },
      { path: '/s/IO_LIST.dwg', size: 1, modified: 0 },
    ]);
    expect(r.kept.map((e) => e.path)).toEqual(['/s/IO_LIST_rev2.xlsx', '/s/IO_LIST.dwg']);
    expect(r.dropped).toMatchObject([{ path: '/s/IO_LIST.xlsx', reason: '더 최근 판 있음: IO_LIST_rev2.xlsx' }]);
  });
});

describe('draft tags', () => {
  it('numbers repeated addresses, joins slave and address, and gives points without address a draft id', () => {
    const rows = draftTags([
      pt('급기온도', { modbusAddress: '40001', addressKind: 'modbus', slaveId: '#2', rangeMin: 0, rangeMax: 50, controller: 'DDC-1', terminal: 'AI1' }),
      pt('환기온도', { modbusAddress: '40001', addressKind: 'modbus', slaveId: '2' }),
      pt('팬 상태', { ioType: 'DI', warnings: ['주소 미정 (일람표에는 주소가 없음)'] }),
      pt('미상', { ioType: undefined }),
    ], 'COM1', 1_700_000_000_000);
    expect(rows.map((r) => [r['태그 ID (Key)'], r['하드웨어 주소 (Address)'], r['태그 종류 (Type)'], r['통신포트 (comm_port)'], r['확인 필요']])).toEqual([
      ['tag_COM1_2_40001', '2:40001', 'AI', 'COM1', ''],
      ['tag_COM1_2_40001_2', '2:40001', 'AI', 'COM1', '같은 주소 중복'],
      [expect.stringMatching(/^draft_ai[0-9a-z]{6}_0003$/), '', 'BI', '', '주소 미정 (일람표에는 주소가 없음)'],
      [expect.stringMatching(/^draft_ai[0-9a-z]{6}_0004$/), '', 'VA', '', ''],
    ]);
    expect(rows[0]).toMatchObject({ '설명 (Comment)': 'DDC-1 / 단자 AI1', '최소 스케일 (Min)': '0', '최대 스케일 (Max)': '50', '근거': '엑셀 IO.xlsx IO 3줄' });
    expect(importRecord(rows[2])).toEqual({
      key: rows[2]['태그 ID (Key)'], name: '팬 상태', type: 'BI', address: 'virtual', comm_port: '', value: '0', mobileExpose: true,
      description: 'AI 시운전 도우미: 엑셀 IO.xlsx IO 3줄',
    });
    expect(importRecord(rows[0])).toMatchObject({ rangeMin: '0', rangeMax: '50', description: 'DDC-1 / 단자 AI1 | AI 시운전 도우미: 엑셀 IO.xlsx IO 3줄' });
  });
  it('prefixes repeated names with the sheet when points come from several sheets', () => {
    const rows = draftTags([pt('온도'), pt('온도', { source: { kind: 'excel', file: 'f', sheet: '2F', row: 1 } }), pt('2F 습도', { source: { kind: 'excel', file: 'f', sheet: '2F', row: 2 } })], 'COM1', 0);
    expect(rows.map((r) => r['태그 이름 (Name)'])).toEqual(['IO 온도', '2F 온도', '2F 습도']);
  });
});

async function ioWorkbook(rows: (string | number)[][]): Promise<Uint8Array> {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('IO');
  rows.forEach((r) => ws.addRow(r));
  return new Uint8Array(await wb.xlsx.writeBuffer());
}

describe('site analysis', () => {
  const NASTY = '<img src=x onerror="alert(1)"> & 펌프';
  const site = async (convert?: (p: string) => Promise<string>, allDrawings = false) => {
    const xlsx = await ioWorkbook([
      ['No', 'Point Name', 'IO Type', 'Address'],
      [1, 'AHU-1 상태', 'DI', '10001'], [2, 'AHU-1 경보', 'DI', '10002'], [3, 'AHU-1 기동', 'DO', '00001'], [4, NASTY, 'AO', '30001'],
    ]);
    const { texts, inserts, blocks } = scheduleDrawing([{ name: 'AHU-1', ddc: 'D', counts: [1, 1, 1, 1, 4] }]);
    const dxf = dxfText({ texts, inserts }, blocks);
    const entries: ScanEntry[] = [
      { path: '/s/IO.xlsx', size: 1, modified: 5 }, { path: '/s/IO_20230101.xlsx', size: 1, modified: 4 },
      { path: '/s/관제 일람표.dwg', size: 1, modified: 1 }, { path: '/s/평면도.dwg', size: 1, modified: 1 },
    ];
    const converted: string[] = [];
    const log: string[] = [];
    const a = await analyzeSite(entries, {
      site: '현장<1>', port: 'COM1', allDrawings, log: (l) => log.push(l), now: () => 1_700_000_000_000,
      readBytes: async () => xlsx,
      convert: convert && (async (p) => (converted.push(p), convert(p))),
    });
    void dxf;
    return { a, converted, log, dxf };
  };

  it('reads the list and the named drawings, cross-checks them and writes an escaped report', async () => {
    const { texts, inserts, blocks } = scheduleDrawing([{ name: 'AHU-1', ddc: 'D', counts: [2, 1, 1, 0, 4] }]);
    const { a, converted, log } = await site(async () => dxfText({ texts, inserts }, blocks));
    expect(converted).toEqual(['/s/관제 일람표.dwg']);
    expect(log).toContain('파일 4개 → 최신 판 3개 (엑셀 1, 쓸 도면 1)');
    expect(log).toContain('도면 관제 일람표.dwg: 일람표 1개');
    expect(a.primary).toEqual({ kind: '엑셀 IO 리스트(목록형)', count: 4, file: '/s/IO.xlsx' });
    expect(a.check).toEqual({ compared: 2, matched: 1, diffs: [{ equipment: 'AHU-1', ioType: 'DI', excel: 2, drawing: 3 }] });
    expect(a.tags.map((t) => t['태그 ID (Key)'])).toEqual(['tag_COM1_10001', 'tag_COM1_10002', 'tag_COM1_00001', 'tag_COM1_30001']);

    const html = reportHtml(a);
    expect(html).not.toContain('<img');
    expect(html).toContain('&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; 펌프');
    expect(html).toContain('<title>현장&lt;1&gt; · Ombrel AI Studio 검토 보고서</title>');
    expect(html).toContain('<h1>현장&lt;1&gt; — 태그 초안 검토 보고서</h1>');

    const wb = new ExcelJS.Workbook();
    await wb.xlsx.load((await draftWorkbook(a.tags)) as unknown as ArrayBuffer);
    const ws = wb.getWorksheet('Tags')!;
    expect(ws.getRow(1).values).toEqual([undefined, '태그 ID (Key)', '태그 이름 (Name)', '태그 종류 (Type)', '통신포트 (comm_port)', '하드웨어 주소 (Address)', '국번 (slave_id)', '가상 소수점 (Scale)', '최소 스케일 (Min)', '최대 스케일 (Max)', '설명 (Comment)', '확인 필요', '근거']);
    expect(ws.columns.map((c) => c.width)).toEqual([22, 40, 8, 10, 10, 8, 8, 8, 8, 40, 40, 50]);
    expect(ws.getCell('B5').value).toBe(NASTY);
  });

  it('passes the drawings over without a converter, and reads every drawing when asked', async () => {
    const none = await site(undefined, true);
    expect(none.a.drawings).toEqual([{ file: '/s/관제 일람표.dwg', error: '도면 변환 기능 없음' }, { file: '/s/평면도.dwg', error: '도면 변환 기능 없음' }]);
    expect(none.a.tags).toHaveLength(4);
    const all = await site(async (p) => { if (p.includes('평면도')) throw new Error('변환 실패'); return ''; }, true);
    expect(all.converted).toHaveLength(2);
    expect(all.a.drawings[1]).toEqual({ file: '/s/평면도.dwg', error: '변환 실패' });
  });
});
