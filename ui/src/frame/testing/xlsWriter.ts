// Writes small .xls workbooks for tests: the compound file and the cell
// records the reader meets in files from the field, with knobs for the
// awkward layouts (shared strings split over continuation records, a
// workbook small enough for the mini stream, a chart inside a sheet).

export type WCell =
  | string
  | number
  | boolean
  | Date
  | null
  | { error: number }
  | { formulaNumber: number }
  | { formulaText: string }
  | { formulaBool: boolean };

export interface WSheet {
  name: string;
  rows: WCell[][];
}

export interface WOptions {
  /** Largest record body; small values split the shared strings over CONTINUE records. */
  maxRecord?: number;
  /** Leave the workbook stream under 4096 bytes so it lives in the mini stream. */
  mini?: boolean;
  /** Sheets (by index) that carry an embedded chart substream before their cells. */
  chartIn?: number[];
  date1904?: boolean;
  /** Write runs of integers in one row as MULRK records. */
  mulrk?: boolean;
}

class Bytes {
  private a: number[] = [];
  get length(): number {
    return this.a.length;
  }
  u8(v: number): this {
    this.a.push(v & 0xff);
    return this;
  }
  u16(v: number): this {
    return this.u8(v).u8(v >> 8);
  }
  u32(v: number): this {
    return this.u16(v & 0xffff).u16((v >>> 16) & 0xffff);
  }
  f64(v: number): this {
    const b = new Uint8Array(new Float64Array([v]).buffer);
    b.forEach((x) => this.u8(x));
    return this;
  }
  raw(b: ArrayLike<number>): this {
    for (let i = 0; i < b.length; i++) this.u8(b[i]!);
    return this;
  }
  out(): Uint8Array {
    return Uint8Array.from(this.a);
  }
}

const narrow = (s: string) => [...s].every((c) => c.charCodeAt(0) < 256);

function chars(b: Bytes, s: string, wide: boolean): void {
  for (let i = 0; i < s.length; i++) (wide ? b.u16(s.charCodeAt(i)) : b.u8(s.charCodeAt(i)));
}

function xlString(s: string, lengthBytes: 1 | 2): Bytes {
  const b = new Bytes();
  const wide = !narrow(s);
  (lengthBytes === 1 ? b.u8(s.length) : b.u16(s.length)).u8(wide ? 1 : 0);
  chars(b, s, wide);
  return b;
}

function record(out: Bytes, type: number, body: Uint8Array): void {
  out.u16(type).u16(body.length).raw(body);
}

function bof(kind: number): Uint8Array {
  return new Bytes().u16(0x0600).u16(kind).u16(0x0dbb).u16(0x07cc).u32(0).u32(0x06).out();
}

/** The shared string table, cut into SST + CONTINUE bodies of at most `max` bytes; characters continue behind a fresh flag byte. */
function sstRecords(strings: string[], total: number, max: number): Uint8Array[] {
  const bodies: number[][] = [];
  let cur: number[] = [];
  const flush = () => {
    bodies.push(cur);
    cur = [];
  };
  const push = (b: Uint8Array) => cur.push(...b);
  push(new Bytes().u32(total).u32(strings.length).out());
  // Each record's share of a string gets its own width, as the files from the field do.
  for (const s of strings) {
    if (cur.length + 3 > max) flush();
    cur.push(s.length & 0xff, s.length >> 8, 0);
    let flagAt = cur.length - 1;
    let i = 0;
    while (i < s.length) {
      const space = max - cur.length;
      const wide = !narrow(s.slice(i, i + space));
      const room = wide ? Math.floor(space / 2) : space;
      if (room <= 0) {
        // not even one wide character fits: the string goes on in the next record
        flush();
        cur.push(0);
        flagAt = 0;
        continue;
      }
      cur[flagAt] = wide ? 1 : 0;
      const part = new Bytes();
      chars(part, s.slice(i, i + room), wide);
      push(part.out());
      i += room;
      if (i < s.length) {
        flush();
        cur.push(0);
        flagAt = 0;
      }
    }
  }
  flush();
  return bodies.map((b) => Uint8Array.from(b));
}

function rkOf(v: number): number | null {
  return Number.isInteger(v) && v >= -(2 ** 29) && v < 2 ** 29 ? ((v << 2) | 2) >>> 0 : null;
}

const XF_GENERAL = 0;
const XF_DATE = 1; // built-in format 14
const XF_CUSTOM_DATE = 2; // "yyyy\-mm\-dd" below

function sheetStream(sheet: WSheet, sst: Map<string, number>, o: WOptions, withChart: boolean): Uint8Array {
  const out = new Bytes();
  record(out, 0x0809, bof(0x0010));
  if (withChart) {
    record(out, 0x0809, bof(0x0020));
    record(out, 0x0203, new Bytes().u16(0).u16(0).u16(0).f64(999).out());
    record(out, 0x000a, new Uint8Array(0));
  }
  const epoch = o.date1904 ? Date.UTC(1904, 0, 1) : Date.UTC(1899, 11, 30);
  sheet.rows.forEach((cells, r) => {
    for (let c = 0; c < cells.length; c++) {
      const v = cells[c];
      const head = () => new Bytes().u16(r).u16(c);
      if (v === null || v === undefined) continue;
      if (typeof v === 'string') record(out, 0x00fd, head().u16(XF_GENERAL).u32(sst.get(v)!).out());
      else if (typeof v === 'number') {
        if (o.mulrk && rkOf(v) !== null && typeof cells[c + 1] === 'number' && rkOf(cells[c + 1] as number) !== null) {
          const b = head();
          let k = c;
          while (typeof cells[k] === 'number' && rkOf(cells[k] as number) !== null) b.u16(XF_GENERAL).u32(rkOf(cells[k++] as number)!);
          record(out, 0x00bd, b.u16(k - 1).out());
          c = k - 1;
        } else if (rkOf(v) !== null) record(out, 0x027e, head().u16(XF_GENERAL).u32(rkOf(v)!).out());
        else record(out, 0x0203, head().u16(XF_GENERAL).f64(v).out());
      } else if (typeof v === 'boolean') record(out, 0x0205, head().u16(XF_GENERAL).u8(v ? 1 : 0).u8(0).out());
      else if (v instanceof Date) {
        const serial = (v.getTime() - epoch) / 86_400_000;
        record(out, 0x0203, head().u16(c % 2 ? XF_CUSTOM_DATE : XF_DATE).f64(serial).out());
      } else if ('error' in v) record(out, 0x0205, head().u16(XF_GENERAL).u8(v.error).u8(1).out());
      else {
        const f = head().u16(XF_GENERAL);
        if ('formulaNumber' in v) f.f64(v.formulaNumber);
        else if ('formulaBool' in v) f.u8(1).u8(0).u8(v.formulaBool ? 1 : 0).u8(0).u8(0).u8(0).u16(0xffff);
        else f.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0xffff);
        // flags, chn, then a tiny formula (a constant) the reader must not evaluate
        f.u16(0).u32(0).u16(3).u8(0x1e).u16(1);
        record(out, 0x0006, f.out());
        if ('formulaText' in v) record(out, 0x0207, xlString(v.formulaText, 2).out());
      }
    }
  });
  record(out, 0x000a, new Uint8Array(0));
  return out.out();
}

function workbookStream(sheets: WSheet[], o: WOptions): Uint8Array {
  const strings: string[] = [];
  const sst = new Map<string, number>();
  let total = 0;
  for (const s of sheets)
    for (const row of s.rows)
      for (const v of row)
        if (typeof v === 'string') {
          total++;
          if (!sst.has(v)) sst.set(v, strings.push(v) - 1);
        }
  const glob = new Bytes();
  record(glob, 0x0809, bof(0x0005));
  record(glob, 0x0042, new Bytes().u16(1200).out());
  record(glob, 0x0022, new Bytes().u16(o.date1904 ? 1 : 0).out());
  record(glob, 0x041e, new Bytes().u16(164).raw(xlString('yyyy\\-mm\\-dd;@', 2).out()).out());
  for (const fmt of [0, 14, 164]) record(glob, 0x00e0, new Bytes().u16(0).u16(fmt).raw(new Uint8Array(16)).out());
  const sheetBodies = sheets.map((s, i) => sheetStream(s, sst, o, (o.chartIn ?? []).includes(i)));
  const boundAt: number[] = [];
  const bound = new Bytes();
  for (const s of sheets) {
    boundAt.push(glob.length + bound.length + 4);
    record(bound, 0x0085, new Bytes().u32(0).u8(0).u8(0).raw(xlString(s.name, 1).out()).out());
  }
  const tail = new Bytes();
  const sstBodies = sstRecords(strings, total, o.maxRecord ?? 8224);
  sstBodies.forEach((b, i) => record(tail, i === 0 ? 0x00fc : 0x003c, b));
  record(tail, 0x000a, new Uint8Array(0));
  const head = new Bytes().raw(glob.out()).raw(bound.out()).raw(tail.out()).out();
  const whole = new Uint8Array(head.length + sheetBodies.reduce((n, b) => n + b.length, 0));
  whole.set(head);
  let at = head.length;
  const dv = new DataView(whole.buffer);
  sheetBodies.forEach((b, i) => {
    dv.setUint32(boundAt[i]!, at, true);
    whole.set(b, at);
    at += b.length;
  });
  if (o.mini || whole.length >= 4096) return whole;
  const padded = new Uint8Array(4096);
  padded.set(whole);
  return padded;
}

/** A compound file of 512-byte sectors holding one stream. */
export function compoundFile(name: string, data: Uint8Array): Uint8Array {
  const SECT = 512;
  const END = 0xfffffffe;
  const FREE = 0xffffffff;
  const mini = data.length < 4096;
  const miniSectors = mini ? Math.ceil(data.length / 64) : 0;
  const miniFatSectors = mini ? Math.ceil((miniSectors * 4) / SECT) : 0;
  const containerSectors = mini ? Math.ceil((miniSectors * 64) / SECT) : 0;
  const dataSectors = mini ? 0 : Math.ceil(data.length / SECT);
  const others = 1 + miniFatSectors + containerSectors + dataSectors;
  let fatSectors = 1;
  while (fatSectors * (SECT / 4) < fatSectors + others) fatSectors++;
  const total = fatSectors + others;
  const fat = new Array<number>(fatSectors * (SECT / 4)).fill(FREE);
  for (let i = 0; i < fatSectors; i++) fat[i] = 0xfffffffd;
  const chainAt = (start: number, n: number) => {
    for (let i = 0; i < n; i++) fat[start + i] = i === n - 1 ? END : start + i + 1;
    return n ? start : END;
  };
  let next = fatSectors;
  const dirStart = chainAt(next, 1);
  next += 1;
  const miniFatStart = chainAt(next, miniFatSectors);
  next += miniFatSectors;
  const containerStart = chainAt(next, containerSectors);
  next += containerSectors;
  const dataStart = chainAt(next, dataSectors);

  const file = new Uint8Array(SECT * (total + 1));
  const dv = new DataView(file.buffer);
  [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1].forEach((b, i) => (file[i] = b));
  dv.setUint16(0x18, 0x3e, true);
  dv.setUint16(0x1a, 3, true);
  dv.setUint16(0x1c, 0xfffe, true);
  dv.setUint16(0x1e, 9, true);
  dv.setUint16(0x20, 6, true);
  dv.setUint32(0x2c, fatSectors, true);
  dv.setUint32(0x30, dirStart, true);
  dv.setUint32(0x38, 4096, true);
  dv.setUint32(0x3c, miniFatStart, true);
  dv.setUint32(0x40, miniFatSectors, true);
  dv.setUint32(0x44, END, true);
  for (let i = 0; i < 109; i++) dv.setUint32(0x4c + i * 4, i < fatSectors ? i : FREE, true);
  const sectorOff = (n: number) => (n + 1) * SECT;
  fat.forEach((v, i) => dv.setUint32(sectorOff(0) + i * 4, v, true));

  const entry = (k: number, ename: string, type: number, child: number, start: number, size: number) => {
    const off = sectorOff(dirStart) + k * 128;
    for (let i = 0; i < ename.length; i++) dv.setUint16(off + i * 2, ename.charCodeAt(i), true);
    dv.setUint16(off + 0x40, (ename.length + 1) * 2, true);
    file[off + 0x42] = type;
    file[off + 0x43] = 1;
    dv.setUint32(off + 0x44, FREE, true);
    dv.setUint32(off + 0x48, FREE, true);
    dv.setUint32(off + 0x4c, child, true);
    dv.setUint32(off + 0x74, start, true);
    dv.setUint32(off + 0x78, size, true);
  };
  entry(0, 'Root Entry', 5, 1, mini ? containerStart : END, miniSectors * 64);
  entry(1, name, 2, FREE, mini ? 0 : dataStart, data.length);
  for (let k = 2; k < 4; k++) {
    const off = sectorOff(dirStart) + k * 128;
    dv.setUint32(off + 0x44, FREE, true);
    dv.setUint32(off + 0x48, FREE, true);
    dv.setUint32(off + 0x4c, FREE, true);
  }
  if (mini) {
    for (let i = 0; i < miniSectors; i++) dv.setUint32(sectorOff(miniFatStart) + i * 4, i === miniSectors - 1 ? END : i + 1, true);
    for (let i = miniSectors; i < (miniFatSectors * SECT) / 4; i++) dv.setUint32(sectorOff(miniFatStart) + i * 4, FREE, true);
    file.set(data, sectorOff(containerStart));
  } else {
    file.set(data, sectorOff(dataStart));
  }
  return file;
}

/** An .xls workbook of these sheets. */
export function writeXls(sheets: WSheet[], o: WOptions = {}): Uint8Array {
  return compoundFile('Workbook', workbookStream(sheets, o));
}
