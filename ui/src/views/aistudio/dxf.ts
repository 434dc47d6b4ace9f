// DXF text read into texts, block references and lines, and block texts
// placed into the drawing.

export interface DxfText {
  text: string;
  x: number;
  y: number;
  height: number;
  layer: string;
  kind: 'TEXT' | 'MTEXT' | 'ATTRIB' | 'ATTDEF' | 'BLOCKTEXT';
  block?: string;
  tag?: string;
}

export interface DxfInsert {
  name: string;
  x: number;
  y: number;
  sx: number;
  sy: number;
  rotation: number;
  layer: string;
  attributes: Record<string, string>;
}

export interface DxfLine {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  layer: string;
}

export interface Drawing {
  texts: DxfText[];
  inserts: DxfInsert[];
  lines: DxfLine[];
  blocks: Map<string, { texts: DxfText[]; inserts: DxfInsert[] }>;
}

const FORMAT_CODES = /\\[ACcFfHhLlOoQqTtWwKkSs][^;]*;/g;

/** A drawing text without its formatting codes. */
export function cleanText(raw: string): string {
  return raw
    .replace(/\\P/g, ' ')
    .replace(FORMAT_CODES, '')
    .replace(/[{}]/g, '')
    .replace(/%%c/gi, 'Ø')
    .replace(/%%d/gi, '°')
    .replace(/%%p/gi, '±')
    .replace(/%%[uo]/gi, '')
    .replace(/\s+/g, ' ')
    .trim();
}

interface Entity {
  type: string;
  text: string;
  name: string;
  layer: string;
  x: number;
  y: number;
  x2: number;
  y2: number;
  height: number;
  sx: number;
  sy: number;
  rotation: number;
  flags: number;
  vertices: [number, number][];
}

const newEntity = (type: string): Entity => ({
  type, text: '', name: '', layer: '', x: 0, y: 0, x2: 0, y2: 0, height: 0, sx: 1, sy: 1, rotation: 0, flags: 0, vertices: [],
});

export function readDxf(source: string): Drawing {
  const lines = source.split(/\r?\n/);
  const drawing: Drawing = { texts: [], inserts: [], lines: [], blocks: new Map() };
  let section = '';
  let block: { texts: DxfText[]; inserts: DxfInsert[] } | undefined;
  let lastInsert: DxfInsert | undefined;
  let e: Entity | undefined;
  let expectSectionName = false;

  const finish = () => {
    if (!e) return;
    const ent = e;
    e = undefined;
    if (section === 'BLOCKS') {
      if (ent.type === 'BLOCK') {
        block = { texts: [], inserts: [] };
        drawing.blocks.set(ent.name, block);
        return;
      }
      if (ent.type === 'ENDBLK') {
        block = undefined;
        return;
      }
      if (!block) return;
      if (ent.type === 'TEXT' || ent.type === 'MTEXT' || ent.type === 'ATTDEF') {
        const t = toText(ent);
        if (t) block.texts.push(t);
      } else if (ent.type === 'INSERT') block.inserts.push(toInsert(ent));
      return;
    }
    if (section !== 'ENTITIES') return;
    switch (ent.type) {
      case 'TEXT':
      case 'MTEXT':
      case 'ATTRIB': {
        const t = toText(ent);
        if (!t) return;
        drawing.texts.push(t);
        if (ent.type === 'ATTRIB' && lastInsert && t.tag) lastInsert.attributes[t.tag] = t.text;
        return;
      }
      case 'INSERT':
        lastInsert = toInsert(ent);
        drawing.inserts.push(lastInsert);
        return;
      case 'LINE':
        drawing.lines.push({ x1: ent.x, y1: ent.y, x2: ent.x2, y2: ent.y2, layer: ent.layer });
        return;
      case 'LWPOLYLINE': {
        const v = ent.vertices;
        for (let i = 1; i < v.length; i++) drawing.lines.push({ x1: v[i - 1][0], y1: v[i - 1][1], x2: v[i][0], y2: v[i][1], layer: ent.layer });
        if (ent.flags & 1 && v.length > 2)
          drawing.lines.push({ x1: v[v.length - 1][0], y1: v[v.length - 1][1], x2: v[0][0], y2: v[0][1], layer: ent.layer });
        return;
      }
    }
  };

  for (let i = 0; i + 1 < lines.length; i += 2) {
    const code = Number(lines[i].trim());
    const value = lines[i + 1].replace(/\r$/, '');
    if (code === 0) {
      finish();
      const type = value.trim();
      if (type === 'SECTION') {
        expectSectionName = true;
        continue;
      }
      if (type === 'ENDSEC') {
        section = '';
        continue;
      }
      e = newEntity(type);
      continue;
    }
    if (expectSectionName && code === 2) {
      section = value.trim();
      expectSectionName = false;
      continue;
    }
    if (!e) continue;
    const num = Number(value);
    switch (code) {
      case 1:
      case 3:
        e.text += value;
        break;
      case 2:
        e.name = value.trim();
        break;
      case 8:
        e.layer = value.trim();
        break;
      case 10:
        e.x = num;
        if (e.type === 'LWPOLYLINE') e.vertices.push([num, 0]);
        break;
      case 20:
        e.y = num;
        if (e.type === 'LWPOLYLINE' && e.vertices.length) e.vertices[e.vertices.length - 1][1] = num;
        break;
      case 11:
        e.x2 = num;
        break;
      case 21:
        e.y2 = num;
        break;
      case 40:
        e.height = num;
        break;
      case 41:
        e.sx = num;
        break;
      case 42:
        e.sy = num;
        break;
      case 50:
        e.rotation = num;
        break;
      case 70:
        e.flags = num;
        break;
    }
  }
  finish();
  return drawing;
}

function toText(e: Entity): DxfText | undefined {
  const text = cleanText(e.text);
  if (!text) return undefined;
  const kind = e.type as DxfText['kind'];
  return { text, x: e.x, y: e.y, height: e.height, layer: e.layer, kind, ...(kind === 'ATTRIB' || kind === 'ATTDEF' ? { tag: e.name } : {}) };
}

function toInsert(e: Entity): DxfInsert {
  return { name: e.name, x: e.x, y: e.y, sx: e.sx || 1, sy: e.sy || 1, rotation: e.rotation, layer: e.layer, attributes: {} };
}

interface Placement {
  x: number;
  y: number;
  sx: number;
  sy: number;
  rotation: number;
}

function place(p: Placement, x: number, y: number): [number, number] {
  const r = (p.rotation * Math.PI) / 180;
  const lx = x * p.sx;
  const ly = y * p.sy;
  return [p.x + lx * Math.cos(r) - ly * Math.sin(r), p.y + lx * Math.sin(r) + ly * Math.cos(r)];
}

/** Adds the texts of every top-level block reference (nested ones to depth 3) as BLOCKTEXT texts. */
export function explodeBlocks(drawing: Drawing, maxDepth = 3): Drawing {
  const out: DxfText[] = [];
  const visit = (name: string, at: Placement, depth: number) => {
    const block = drawing.blocks.get(name);
    if (!block) return;
    for (const t of block.texts) {
      if (t.kind === 'ATTDEF') continue;
      const [x, y] = place(at, t.x, t.y);
      out.push({ ...t, x, y, height: t.height * Math.abs(at.sy), kind: 'BLOCKTEXT', block: name });
    }
    if (depth >= maxDepth) return;
    for (const ins of block.inserts) {
      const [x, y] = place(at, ins.x, ins.y);
      visit(ins.name, { x, y, sx: at.sx * ins.sx, sy: at.sy * ins.sy, rotation: at.rotation + ins.rotation }, depth + 1);
    }
  };
  for (const ins of drawing.inserts) visit(ins.name, ins, 1);
  drawing.texts.push(...out);
  return drawing;
}
