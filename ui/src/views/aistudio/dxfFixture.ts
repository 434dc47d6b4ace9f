// Builds DXF text for tests and benchmarks: texts, block references and blocks.
export interface FxText { text: string; x: number; y: number; h?: number; kind?: 'TEXT' | 'MTEXT' | 'ATTDEF' | 'ATTRIB'; tag?: string }
export interface FxInsert { name: string; x: number; y: number; sx?: number; sy?: number; rot?: number }
export interface FxBlock { name: string; texts?: FxText[]; inserts?: FxInsert[] }

const pairs = (...kv: (string | number)[]) => {
  const out: string[] = [];
  for (let i = 0; i < kv.length; i += 2) out.push(String(kv[i]), String(kv[i + 1]));
  return out;
};
const text = (t: FxText) => pairs(0, t.kind ?? 'TEXT', 8, 'T', 10, t.x, 20, t.y, 40, t.h ?? 2.5, 1, t.text, ...(t.tag ? [2, t.tag] : []));
const insert = (i: FxInsert) => pairs(0, 'INSERT', 8, '0', 2, i.name, 10, i.x, 20, i.y, 41, i.sx ?? 1, 42, i.sy ?? 1, 50, i.rot ?? 0);

export function dxfText(entities: { texts?: FxText[]; inserts?: FxInsert[]; lines?: [number, number, number, number][] }, blocks: FxBlock[] = []): string {
  const out = [...pairs(0, 'SECTION', 2, 'HEADER', 9, '$ACADVER', 1, 'AC1021', 0, 'ENDSEC'), ...pairs(0, 'SECTION', 2, 'BLOCKS')];
  for (const b of blocks) {
    out.push(...pairs(0, 'BLOCK', 8, '0', 2, b.name, 10, 0, 20, 0, 3, b.name));
    for (const t of b.texts ?? []) out.push(...text(t));
    for (const i of b.inserts ?? []) out.push(...insert(i));
    out.push(...pairs(0, 'ENDBLK'));
  }
  out.push(...pairs(0, 'ENDSEC', 0, 'SECTION', 2, 'ENTITIES'));
  for (const t of entities.texts ?? []) out.push(...text(t));
  for (const i of entities.inserts ?? []) out.push(...insert(i));
  for (const [x1, y1, x2, y2] of entities.lines ?? []) out.push(...pairs(0, 'LINE', 8, 'L', 10, x1, 20, y1, 11, x2, 21, y2));
  out.push(...pairs(0, 'ENDSEC', 0, 'EOF'));
  return out.join('\r\n');
}

/** A drawing with one point-schedule table: header band, kind blocks over the count columns, one row per unit. */
export function scheduleDrawing(units: { name: string; ddc: string; counts: number[] }[], at = { x: 0, y: 0 }): { texts: FxText[]; inserts: FxInsert[]; blocks: FxBlock[] } {
  const h = 2.5;
  const kinds: [string, string][] = [['DI_STATUS', '상태'], ['DI_ALARM', '경보'], ['DO_START', '기동'], ['AI_TEMP', '온도'], ['TOTAL', '합계']];
  const texts: FxText[] = [
    { text: '관제점 일람표', x: at.x, y: at.y + 30 * h, h: 5 },
    { text: '번호', x: at.x, y: at.y, h },
    { text: 'DDC No.', x: at.x + 8 * h, y: at.y, h },
    { text: '관제 장비', x: at.x + 16 * h, y: at.y, h },
    { text: '디지털', x: at.x + 32 * h, y: at.y + 8 * h, h },
    { text: '입력', x: at.x + 32 * h, y: at.y + 5 * h, h },
  ];
  const inserts: FxInsert[] = kinds.map(([name], k) => ({ name, x: at.x + (30 + 6 * k) * h, y: at.y + 2 * h }));
  const blocks: FxBlock[] = kinds.map(([name, label]) => ({ name, texts: [{ text: label, x: 0, y: 0, h }] }));
  units.forEach((u, r) => {
    const y = at.y - (3 + 3 * r) * h;
    texts.push({ text: String(r + 1), x: at.x, y, h }, { text: u.ddc, x: at.x + 8 * h, y, h }, { text: u.name, x: at.x + 16 * h, y, h });
    u.counts.forEach((n, k) => {
      if (n) texts.push({ text: String(n), x: at.x + (30 + 6 * k) * h, y, h });
    });
  });
  return { texts, inserts, blocks };
}
