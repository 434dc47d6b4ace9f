import { describe, expect, it } from 'vitest';
import { cleanText, explodeBlocks, readDxf } from './dxf';
import { dxfText, scheduleDrawing } from './dxfFixture';
import { findTables } from './tables';

describe('DXF text cleanup', () => {
  it.each([
    ['\\A1;{\\fArial|b1;AHU-1}\\P급기온도', 'AHU-1 급기온도'],
    ['\\H2.5x;%%c100 %%d %%p5', 'Ø100 ° ±5'],
    ['%%u밑줄%%U  두  칸', '밑줄 두 칸'],
    ['{\\C1;빨강}\\W0.8;좁게', '빨강좁게'],
    ['   ', ''],
  ])('%s', (raw, want) => expect(cleanText(raw)).toBe(want));
});

describe('DXF reader', () => {
  it('reads texts, attributes, inserts, lines and closed polylines', () => {
    const src = dxfText({ texts: [{ text: '\\P', x: 1, y: 1 }, { text: 'MT', x: 2, y: 3, kind: 'MTEXT', h: 4 }], lines: [[0, 0, 10, 0]] }, [{ name: 'B', texts: [{ text: 'TAG', x: 0, y: 0, kind: 'ATTDEF', tag: 'T1' }] }])
      .replace('0\r\nEOF', ['0', 'INSERT', '2', 'B', '10', '5', '20', '6', '0', 'ATTRIB', '2', 'T1', '1', 'AHU-7', '10', '5', '20', '6',
        '0', 'LWPOLYLINE', '8', 'P', '70', '1', '10', '0', '20', '0', '10', '4', '20', '0', '10', '4', '20', '4', '0', 'ENDSEC', '0', 'EOF'].join('\r\n'))
      .replace('0\r\nENDSEC\r\n0\r\nINSERT', '0\r\nINSERT');
    const d = readDxf(src);
    expect(d.texts.map((t) => [t.kind, t.text, t.x, t.y, t.height])).toEqual([['MTEXT', 'MT', 2, 3, 4], ['ATTRIB', 'AHU-7', 5, 6, 0]]);
    expect(d.inserts[0]).toMatchObject({ name: 'B', x: 5, y: 6, attributes: { T1: 'AHU-7' } });
    expect(d.blocks.get('B')!.texts[0]).toMatchObject({ kind: 'ATTDEF', tag: 'T1' });
    expect(d.lines).toHaveLength(4);
    expect(d.lines[3]).toMatchObject({ x1: 4, y1: 4, x2: 0, y2: 0, layer: 'P' });
  });

  it('places block texts by scale and rotation, follows nesting to depth 3 and skips attribute definitions', () => {
    const d = explodeBlocks(readDxf(dxfText({ inserts: [{ name: 'A', x: 100, y: 50, sx: 2, sy: 2, rot: 90 }] }, [
      { name: 'A', texts: [{ text: 'a', x: 10, y: 0 }, { text: 'def', x: 0, y: 0, kind: 'ATTDEF', tag: 'X' }], inserts: [{ name: 'B', x: 0, y: 5, rot: 90 }] },
      { name: 'B', texts: [{ text: 'b', x: 1, y: 0 }], inserts: [{ name: 'C', x: 0, y: 0 }] },
      { name: 'C', texts: [{ text: 'c', x: 0, y: 0 }], inserts: [{ name: 'D', x: 0, y: 0 }] },
      { name: 'D', texts: [{ text: 'too deep', x: 0, y: 0 }] },
    ])));
    const placed = d.texts.map((t) => [t.text, t.kind, Math.round(t.x * 100) / 100, Math.round(t.y * 100) / 100]);
    expect(placed).toEqual([
      ['a', 'BLOCKTEXT', 100, 70],
      ['b', 'BLOCKTEXT', 88, 50],
      ['c', 'BLOCKTEXT', 90, 50],
    ]);
  });
});

describe('table finder', () => {
  const units = [
    { name: 'AHU-1', ddc: 'D-01', counts: [2, 1, 1, 1, 5] },
    { name: 'AHU-2', ddc: 'D-01', counts: [1, 0, 1, 0, 2] },
    { name: '예비', ddc: '', counts: [1, 0, 0, 0, 1] },
  ];
  it('reads a schedule table under its header band with kind blocks over the columns', () => {
    const { texts, inserts, blocks } = scheduleDrawing(units);
    const d = explodeBlocks(readDxf(dxfText({ texts, inserts }, blocks)));
    const [t] = findTables(d, 'P.dwg');
    expect(t).toMatchObject({ ok: true, title: '표 1 (번호·DDC No.·관제 장비)', byType: { DI: 4, DO: 2, AI: 1 }, spare: 1, totals: { 합계: 8 } });
    expect(t.points.map((p) => [p.name, p.ioType, p.equipment])).toEqual([
      ['AHU-1 상태 #1', 'DI', 'AHU-1'], ['AHU-1 상태 #2', 'DI', 'AHU-1'], ['AHU-1 경보', 'DI', 'AHU-1'], ['AHU-1 기동', 'DO', 'AHU-1'], ['AHU-1 온도', 'AI', 'AHU-1'],
      ['AHU-2 상태', 'DI', 'AHU-2'], ['AHU-2 기동', 'DO', 'AHU-2'],
    ]);
    expect(t.points[0].source).toMatchObject({ kind: 'drawing', file: 'P.dwg', sheet: '표 1', at: { x: 0, y: 0 } });
  });
  it('finds two tables side by side apart, and fails a band without data lines', () => {
    const a = scheduleDrawing(units.slice(0, 1));
    const b = scheduleDrawing(units.slice(1, 2), { x: 1000, y: 0 });
    const lonely = [{ text: '장비명', x: 0, y: 5000 }, { text: '위치', x: 20, y: 5000 }];
    const d = explodeBlocks(readDxf(dxfText({ texts: [...a.texts, ...b.texts, ...lonely], inserts: [...a.inserts, ...b.inserts] }, a.blocks)));
    const tables = findTables(d, 'P.dwg');
    expect(tables.map((t) => [t.ok, t.reason, t.points.length])).toEqual([
      [true, undefined, 5],
      [false, '데이터 줄 없음', 0],
      [true, undefined, 2],
    ]);
  });
});
