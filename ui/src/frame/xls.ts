// Old binary workbooks (.xls, the 97–2003 format): the compound file that
// holds them and the workbook stream's cell records. Only values are read;
// formatting beyond "is this number a date" and formulas' sources are not.
// The bytes come from outside, so every offset and chain is bounded before
// it is followed.

/** A cell value in the shapes the workbook library gives, so readers of both formats share one path. */
export type XlsValue = string | number | boolean | Date | { error: string } | { formula: string; result: string | number | boolean | Date | { error: string } };

export interface XlsRow {
  /** 1-based, as in the workbook. */
  number: number;
  /** By column, 0-based; holes are undefined. */
  values: (XlsValue | undefined)[];
}

export interface XlsSheet {
  name: string;
  rows: XlsRow[];
}

export const XLS_MAGIC = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1] as const;

export function isXls(bytes: Uint8Array): boolean {
  return bytes.length >= 8 && XLS_MAGIC.every((b, i) => bytes[i] === b);
}

export class XlsError extends Error {}

const END_OF_CHAIN = 0xfffffffe;
const FREE_SECT = 0xffffffff;
const MAX_CELLS = 5_000_000;

// ---------------------------------------------------------------- compound file

/** The streams of a compound file by name (top-level entries only, which is where a workbook lives). */
export function readCompoundFile(bytes: Uint8Array): Map<string, Uint8Array> {
  if (!isXls(bytes) || bytes.length < 512) throw new XlsError('not a compound file');
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const sectorShift = dv.getUint16(0x1e, true);
  const miniShift = dv.getUint16(0x20, true);
  if ((sectorShift !== 9 && sectorShift !== 12) || miniShift !== 6) throw new XlsError('unknown sector size');
  const sectorSize = 1 << sectorShift;
  const sectorCount = Math.floor((bytes.length - sectorSize) / sectorSize) + 1;
  const sectorAt = (n: number): number => {
    const off = (n + 1) * sectorSize;
    if (n >= sectorCount || off + sectorSize > bytes.length + sectorSize) throw new XlsError('sector out of range');
    return off;
  };
  const u32 = (off: number): number => (off + 4 <= bytes.length ? dv.getUint32(off, true) : END_OF_CHAIN);

  // The allocation table's own sectors: 109 in the header, the rest in a chain of extension sectors.
  const fatSectors: number[] = [];
  const fatCount = u32(0x2c);
  for (let i = 0; i < 109 && fatSectors.length < fatCount; i++) fatSectors.push(u32(0x4c + i * 4));
  let difat = u32(0x44);
  const perDifat = sectorSize / 4 - 1;
  for (let guard = 0; difat !== END_OF_CHAIN && difat !== FREE_SECT && fatSectors.length < fatCount; guard++) {
    if (guard > sectorCount) throw new XlsError('allocation table loops');
    const off = sectorAt(difat);
    for (let i = 0; i < perDifat && fatSectors.length < fatCount; i++) fatSectors.push(u32(off + i * 4));
    difat = u32(off + perDifat * 4);
  }
  const fat = new Uint32Array(fatSectors.length * (sectorSize / 4));
  fatSectors.forEach((s, k) => {
    const off = sectorAt(s);
    for (let i = 0; i < sectorSize / 4; i++) fat[k * (sectorSize / 4) + i] = u32(off + i * 4);
  });

  const chain = (start: number, table: Uint32Array, limit: number): number[] => {
    const out: number[] = [];
    for (let s = start; s !== END_OF_CHAIN; s = table[s]!) {
      if (s >= table.length || s >= limit || out.length > limit) throw new XlsError('broken sector chain');
      out.push(s);
    }
    return out;
  };
  const readChain = (start: number, size: number): Uint8Array => {
    const out = new Uint8Array(size);
    let at = 0;
    for (const s of chain(start, fat, sectorCount)) {
      if (at >= size) break;
      const off = sectorAt(s);
      const n = Math.min(sectorSize, size - at, Math.max(0, bytes.length - off));
      out.set(bytes.subarray(off, off + n), at);
      at += n;
    }
    if (at < size) throw new XlsError('stream shorter than its size');
    return out;
  };

  const dirStart = u32(0x30);
  const dirSectors = chain(dirStart, fat, sectorCount);
  const dir = readChain(dirStart, dirSectors.length * sectorSize);
  const ddv = new DataView(dir.buffer);
  interface Entry { name: string; type: number; start: number; size: number }
  const entries: Entry[] = [];
  for (let off = 0; off + 128 <= dir.length; off += 128) {
    const nameChars = Math.min(31, Math.max(0, ddv.getUint16(off + 0x40, true) / 2 - 1));
    let name = '';
    for (let i = 0; i < nameChars; i++) name += String.fromCharCode(ddv.getUint16(off + i * 2, true));
    entries.push({ name, type: dir[off + 0x42]!, start: ddv.getUint32(off + 0x74, true), size: ddv.getUint32(off + 0x78, true) });
  }
  const root = entries[0];
  if (!root || root.type !== 5) throw new XlsError('no root entry');
  if (root.size > bytes.length || entries.some((e) => e.type === 2 && e.size > bytes.length)) throw new XlsError('entry larger than the file');

  const cutoff = u32(0x38);
  const miniStream = root.size > 0 ? readChain(root.start, root.size) : new Uint8Array(0);
  const miniFatStart = u32(0x3c);
  const miniFatRaw = miniFatStart === END_OF_CHAIN ? new Uint8Array(0) : readChain(miniFatStart, chain(miniFatStart, fat, sectorCount).length * sectorSize);
  const miniFat = new Uint32Array(miniFatRaw.buffer.slice(0, miniFatRaw.length - (miniFatRaw.length % 4)));
  const miniCount = Math.ceil(miniStream.length / 64);

  const streams = new Map<string, Uint8Array>();
  for (const e of entries) {
    if (e.type !== 2) continue;
    if (e.size < cutoff) {
      const out = new Uint8Array(e.size);
      let at = 0;
      if (e.size > 0)
        for (const s of chain(e.start, miniFat, miniCount)) {
          if (at >= e.size) break;
          const n = Math.min(64, e.size - at);
          if (s * 64 + n > miniStream.length) throw new XlsError('mini sector out of range');
          out.set(miniStream.subarray(s * 64, s * 64 + n), at);
          at += n;
        }
      if (at < e.size) throw new XlsError('stream shorter than its size');
      streams.set(e.name, out);
    } else {
      streams.set(e.name, readChain(e.start, e.size));
    }
  }
  return streams;
}

// ---------------------------------------------------------------- workbook records

const ERRORS: Readonly<Record<number, string>> = { 0x00: '#NULL!', 0x07: '#DIV/0!', 0x0f: '#VALUE!', 0x17: '#REF!', 0x1d: '#NAME?', 0x24: '#NUM!', 0x2a: '#N/A' };
const errorOf = (code: number): { error: string } => ({ error: ERRORS[code] ?? '#N/A' });

const BUILTIN_DATE_FORMATS = new Set([14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47]);

/** Whether a number format shows a date or time: y, m, d, h or s outside quotes, escapes and brackets (colour and locale tags). */
export function isDateFormat(code: string): boolean {
  const bare = code
    .replace(/"[^"]*"/g, '')
    .replace(/\\./g, '')
    .replace(/\[(?:h+|m+|s+)\]/gi, 'h')
    .replace(/\[[^\]]*\]/g, '');
  const firstSection = bare.split(';')[0] ?? '';
  return /[ymdhs]/i.test(firstSection) && !/^general$/i.test(firstSection.trim());
}

function rkValue(rk: number): number {
  const v = rk & 0x02 ? rk >> 2 : new DataView(Uint32Array.of(0, rk & 0xfffffffc).buffer).getFloat64(0, true);
  return rk & 0x01 ? v / 100 : v;
}

/** Serial day number to a date, counted as the .xlsx reader counts it, so both formats give the same dates. */
function serialDate(serial: number, date1904: boolean): Date {
  const epoch = date1904 ? Date.UTC(1904, 0, 1) : Date.UTC(1899, 11, 30);
  return new Date(epoch + Math.round(serial * 86_400_000));
}

interface Rec { type: number; data: Uint8Array }

/** The records of a stream; a CONTINUE record is kept apart, so the string readers can see where a new one begins. */
function records(stream: Uint8Array, from: number): Generator<Rec & { at: number }> {
  return (function* () {
    const dv = new DataView(stream.buffer, stream.byteOffset, stream.byteLength);
    for (let at = from; at + 4 <= stream.length; ) {
      const type = dv.getUint16(at, true);
      const len = dv.getUint16(at + 2, true);
      const end = Math.min(stream.length, at + 4 + len);
      yield { type, data: stream.subarray(at + 4, end), at };
      at = at + 4 + len;
    }
  })();
}

/** Reads strings that may run on into CONTINUE records, where each continuation restarts with an encoding flag byte. */
class Pieces {
  private k = 0;
  private at = 0;
  constructor(private readonly parts: Uint8Array[]) {}
  private cur(): Uint8Array {
    while (this.k < this.parts.length && this.at >= this.parts[this.k]!.length) {
      this.k++;
      this.at = 0;
    }
    const p = this.parts[this.k];
    if (!p) throw new XlsError('record ends inside a value');
    return p;
  }
  done(): boolean {
    try {
      this.cur();
      return false;
    } catch {
      return true;
    }
  }
  byte(): number {
    return this.cur()[this.at++]!;
  }
  u16(): number {
    return this.byte() | (this.byte() << 8);
  }
  u32(): number {
    return (this.u16() | (this.u16() << 16)) >>> 0;
  }
  skip(n: number): void {
    for (let left = n; left > 0; ) {
      const p = this.cur();
      const step = Math.min(left, p.length - this.at);
      this.at += step;
      left -= step;
    }
  }
  /** `count` characters, 8-bit or 16-bit as the flag says; where they run on into the next record, it starts with a fresh flag. */
  chars(count: number, wide: boolean): string {
    let out = '';
    let w = wide;
    let left = count;
    let p = this.parts[this.k];
    while (left > 0) {
      const avail = p ? (w ? Math.floor((p.length - this.at) / 2) : p.length - this.at) : 0;
      if (avail <= 0) {
        this.k++;
        this.at = 0;
        p = this.parts[this.k];
        if (!p || p.length === 0) throw new XlsError('string cut short');
        w = (p[this.at++]! & 1) === 1;
        continue;
      }
      const n = Math.min(left, avail);
      const q = p!;
      for (let i = 0; i < n; i++) {
        out += String.fromCharCode(w ? q[this.at]! | (q[this.at + 1]! << 8) : q[this.at]!);
        this.at += w ? 2 : 1;
      }
      left -= n;
    }
    return out;
  }
  /** A unicode string with its length field of 1 or 2 bytes, rich-text runs and phonetic data skipped. */
  string(lengthBytes: 1 | 2): string {
    const count = lengthBytes === 1 ? this.byte() : this.u16();
    const flags = this.byte();
    const runs = flags & 0x08 ? this.u16() : 0;
    const ext = flags & 0x04 ? this.u32() : 0;
    const s = this.chars(count, (flags & 1) === 1);
    if (runs) this.skip(runs * 4);
    if (ext) this.skip(ext);
    return s;
  }
}

function shortString(data: Uint8Array, at: number, lengthBytes: 1 | 2): string {
  return new Pieces([data.subarray(at)]).string(lengthBytes);
}

/** The sheets of an .xls workbook, with their non-empty rows. */
export function readXls(bytes: Uint8Array): XlsSheet[] {
  const streams = readCompoundFile(bytes);
  const wb = streams.get('Workbook') ?? streams.get('WORKBOOK') ?? streams.get('workbook');
  if (!wb) {
    if (streams.has('Book')) throw new XlsError('Excel 5.0/95 workbooks are not read');
    throw new XlsError('no workbook stream');
  }
  const dv = (d: Uint8Array) => new DataView(d.buffer, d.byteOffset, d.byteLength);

  // Workbook globals: the sheet list, shared strings, formats and the date system.
  const sheets: { name: string; at: number }[] = [];
  const sst: string[] = [];
  const formats = new Map<number, string>();
  const xfFormat: number[] = [];
  let date1904 = false;
  const it = records(wb, 0);
  const first = it.next();
  if (first.done || first.value.type !== 0x0809) throw new XlsError('not a workbook stream');
  if (first.value.data.length >= 2 && dv(first.value.data).getUint16(0, true) !== 0x0600) throw new XlsError('Excel 5.0/95 workbooks are not read');
  let pendingSst: Uint8Array[] | null = null;
  const finishSst = () => {
    if (!pendingSst) return;
    const p = new Pieces(pendingSst);
    p.u32();
    const unique = p.u32();
    for (let i = 0; i < unique && !p.done(); i++) sst.push(p.string(2));
    pendingSst = null;
  };
  for (const r of it) {
    if (r.type === 0x003c && pendingSst) {
      pendingSst.push(r.data);
      continue;
    }
    finishSst();
    const d = dv(r.data);
    if (r.type === 0x000a) break;
    if (r.type === 0x002f) throw new XlsError('the workbook is password-protected');
    if (r.type === 0x0022 && r.data.length >= 2) date1904 = d.getUint16(0, true) === 1;
    else if (r.type === 0x041e && r.data.length >= 5) formats.set(d.getUint16(0, true), shortString(r.data, 2, 2));
    else if (r.type === 0x00e0 && r.data.length >= 4) xfFormat.push(d.getUint16(2, true));
    else if (r.type === 0x0085 && r.data.length >= 8) {
      if (r.data[5] === 0) sheets.push({ at: d.getUint32(0, true), name: shortString(r.data, 6, 1) });
    } else if (r.type === 0x00fc) pendingSst = [r.data];
  }
  finishSst();

  const isDateXf = (xf: number): boolean => {
    const f = xfFormat[xf];
    if (f === undefined) return false;
    if (BUILTIN_DATE_FORMATS.has(f)) return true;
    const code = formats.get(f);
    return code !== undefined && isDateFormat(code);
  };
  const numberCell = (v: number, xf: number): number | Date => (isDateXf(xf) && v >= 0 && v < 2_958_466 ? serialDate(v, date1904) : v);

  let cells = 0;
  return sheets.map(({ name, at }) => {
    const byRow = new Map<number, (XlsValue | undefined)[]>();
    const put = (row: number, col: number, v: XlsValue) => {
      if (++cells > MAX_CELLS) throw new XlsError('too many cells');
      let r = byRow.get(row);
      if (!r) byRow.set(row, (r = []));
      r[col] = v;
    };
    if (at >= wb.length) throw new XlsError('sheet outside the workbook stream');
    const sheetRecs = records(wb, at);
    const bof = sheetRecs.next();
    if (bof.done || bof.value.type !== 0x0809) throw new XlsError(`sheet "${name}" does not start where the workbook says`);
    let formulaAt: { row: number; col: number } | null = null;
    let stringParts: Uint8Array[] | null = null;
    const finishString = () => {
      if (stringParts && formulaAt) put(formulaAt.row, formulaAt.col, { formula: '', result: new Pieces(stringParts).string(2) });
      stringParts = null;
      formulaAt = null;
    };
    let nested = 0;
    for (const r of sheetRecs) {
      // An embedded chart is a substream of its own inside the sheet's.
      if (r.type === 0x0809) {
        nested++;
        continue;
      }
      if (nested > 0) {
        if (r.type === 0x000a) nested--;
        continue;
      }
      if (r.type === 0x003c && stringParts) {
        stringParts.push(r.data);
        continue;
      }
      if (stringParts) finishString();
      if (r.type === 0x000a) break;
      if (r.data.length < 6 && r.type !== 0x0207) continue;
      const d = dv(r.data);
      const row = r.data.length >= 6 ? d.getUint16(0, true) : 0;
      const col = r.data.length >= 6 ? d.getUint16(2, true) : 0;
      const xf = r.data.length >= 6 ? d.getUint16(4, true) : 0;
      switch (r.type) {
        case 0x00fd: // LABELSST
          if (r.data.length >= 10) {
            const s = sst[d.getUint32(6, true)];
            if (s !== undefined) put(row, col, s);
          }
          break;
        case 0x0204: // LABEL
        case 0x00d6: // RSTRING
          if (r.data.length >= 9) put(row, col, shortString(r.data, 6, 2));
          break;
        case 0x0203: // NUMBER
          if (r.data.length >= 14) put(row, col, numberCell(d.getFloat64(6, true), xf));
          break;
        case 0x027e: // RK
          if (r.data.length >= 10) put(row, col, numberCell(rkValue(d.getUint32(6, true)), xf));
          break;
        case 0x00bd: {
          // MULRK: one row, consecutive columns, each with its own format
          const n = Math.floor((r.data.length - 6) / 6);
          for (let i = 0; i < n; i++) {
            const cxf = d.getUint16(4 + i * 6, true);
            put(row, col + i, numberCell(rkValue(d.getUint32(6 + i * 6, true)), cxf));
          }
          break;
        }
        case 0x0205: // BOOLERR
          if (r.data.length >= 8) put(row, col, r.data[7] ? errorOf(r.data[6]!) : r.data[6] !== 0);
          break;
        case 0x0006: {
          // FORMULA: the last computed value; a text result follows in a STRING record.
          if (r.data.length < 14) break;
          if (d.getUint16(12, true) !== 0xffff) {
            const v = numberCell(d.getFloat64(6, true), xf);
            put(row, col, { formula: '', result: v });
          } else {
            const kind = r.data[6];
            if (kind === 0) formulaAt = { row, col };
            else if (kind === 1) put(row, col, { formula: '', result: r.data[8] !== 0 });
            else if (kind === 2) put(row, col, { formula: '', result: errorOf(r.data[8]!) });
            else if (kind === 3) put(row, col, { formula: '', result: '' });
          }
          break;
        }
        case 0x0207: // STRING, the text result of the formula before it
          if (formulaAt) stringParts = [r.data];
          break;
      }
    }
    if (stringParts) finishString();
    const rows = [...byRow.entries()].sort((a, b) => a[0] - b[0]).map(([n, values]) => ({ number: n + 1, values }));
    return { name, rows };
  });
}
