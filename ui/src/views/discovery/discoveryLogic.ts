// What the discovery dialog decides, as pure functions: which Modbus ranges
// a scan covers and how they are cut into reads, how answered points become
// candidate tags, how two registers read as one 32-bit value, what a value
// probably measures, how failed reads are reported, which candidates are
// tags already, and which tag ports belong to no configured channel.
import { format } from '../../messages/table';

export type Kind = 'BO' | 'BI' | 'AO' | 'AI' | 'AD' | 'BD';
export const KINDS: readonly Kind[] = ['BO', 'BI', 'AO', 'AI', 'AD', 'BD'];
export type Channel = 'tcp' | 'rtu' | 'restapi' | 'bacnet';
/** Where the dialog was opened: the real-tag folder, one kind's group, or the virtual folder. */
export type Scope = 'real' | Kind | 'virtual';
export type AnalogType = 'Int16' | 'Int32' | 'Float32';
export const ANALOG_TYPES: readonly AnalogType[] = ['Int16', 'Int32', 'Float32'];

export const isKind = (v: unknown): v is Kind => typeof v === 'string' && (KINDS as readonly string[]).includes(v);

// ---------------------------------------------------------------- ranges

export interface KindRange {
  enabled: boolean;
  /** Absolute mode: Modbus notation ("30001"). */
  start: string;
  end: string;
  /** Function-code mode. */
  fc: number;
  fcStart: string;
  fcEnd: string;
}

export interface ScanSettings {
  mode: 'absolute' | 'fc';
  sixDigit: boolean;
  kinds: Record<Kind, KindRange>;
}

const r = (start: string, end: string, fc: number, fcStart: string, fcEnd: string): KindRange => ({ enabled: true, start, end, fc, fcStart, fcEnd });

export function defaultSettings(): ScanSettings {
  return {
    mode: 'absolute',
    sixDigit: false,
    kinds: {
      BO: r('00001', '00064', 1, '0000', '0063'),
      BI: r('10001', '10064', 2, '0000', '0063'),
      AO: r('40001', '40064', 3, '0000', '0063'),
      AI: r('30001', '30064', 4, '0000', '0063'),
      AD: r('40065', '40128', 4, '1792', '2046'),
      BD: r('00065', '00128', 2, '1152', '1279'),
    },
  };
}

/** The kinds a scan from this entry covers, before the switches. */
export function coveredKinds(channel: Channel, scope: Scope): Kind[] {
  if (scope === 'virtual') return ['AD', 'BD'];
  if (scope !== 'real') return [scope];
  return channel === 'tcp' ? [...KINDS] : ['BO', 'BI', 'AO', 'AI'];
}

/** One covered range: the function code, the address its offsets count from, and the first and last full address. */
export interface PlannedRange {
  kind: Kind;
  fc: number;
  base: number;
  start: number;
  end: number;
}

const FIVE_BASE: Record<number, number> = { 1: 1, 2: 10001, 3: 40001, 4: 30001 };
const SIX_BASE: Record<number, number> = { 1: 1, 2: 100001, 3: 400001, 4: 300001 };
/** The code a kind reads in absolute mode when its start names none. */
const OWN_FC: Record<Kind, number> = { BO: 1, BI: 2, AO: 3, AI: 4, AD: 3, BD: 1 };
const FC_OF_DIGIT: Record<string, number> = { '0': 1, '1': 2, '3': 4, '4': 3 };

const wholeNumber = (s: string): number | null => (/^\d+$/.test(s.trim()) ? Number(s.trim()) : null);

/** The range of one kind, or null when its start or end is missing. */
export function planRange(kind: Kind, k: KindRange, mode: ScanSettings['mode'], sixDigit: boolean): PlannedRange | null {
  if (mode === 'fc') {
    const s = wholeNumber(k.fcStart);
    const e = wholeNumber(k.fcEnd);
    if (s === null || e === null) return null;
    const fc = FIVE_BASE[k.fc] ? k.fc : OWN_FC[kind];
    const base = (sixDigit || s > 9999 || e > 9999 ? SIX_BASE : FIVE_BASE)[fc];
    return { kind, fc, base, start: base + s, end: base + e };
  }
  const text = k.start.trim();
  const start = wholeNumber(text);
  const end = wholeNumber(k.end);
  if (start === null || end === null) return null;
  let fc = OWN_FC[kind];
  let base = FIVE_BASE[fc];
  const digitFc = FC_OF_DIGIT[text[0]];
  if ((text.length === 5 || text.length === 6) && digitFc) {
    fc = digitFc;
    base = (text.length === 6 ? SIX_BASE : FIVE_BASE)[fc];
    if (start % 10000 === 0) base -= 1;
  } else if (kind === 'BO' && start === 0) {
    base = 0;
  }
  return { kind, fc, base, start, end };
}

/** One read of at most 100 points. */
export interface Piece {
  kind: Kind;
  fc: number;
  base: number;
  offset: number;
  length: number;
}

export const PIECE_POINTS = 100;

export function piecesOf(range: PlannedRange): Piece[] {
  const out: Piece[] = [];
  const last = range.end - range.base;
  for (let offset = Math.max(0, range.start - range.base); offset <= last; offset += PIECE_POINTS)
    out.push({ kind: range.kind, fc: range.fc, base: range.base, offset, length: Math.min(PIECE_POINTS, last - offset + 1) });
  return out;
}

/** The reads of a Modbus scan from this entry, or the message that stops it. */
export function planScan(channel: Channel, scope: Scope, s: ScanSettings): { ranges: PlannedRange[]; pieces: Piece[] } | { error: string } {
  const ranges: PlannedRange[] = [];
  for (const kind of coveredKinds(channel, scope)) {
    if (!s.kinds[kind].enabled) continue;
    const range = planRange(kind, s.kinds[kind], s.mode, s.sixDigit);
    if (!range) return { error: '주소(Offset)를 입력해주세요' };
    ranges.push(range);
  }
  return { ranges, pieces: ranges.flatMap(piecesOf) };
}

// ---------------------------------------------------------------- points

export interface DiscoveredPoint {
  key: string;
  name: string;
  type: string;
  address: string;
  value: unknown;
  status: 'OK';
  /** Derived readings of analog points of a Modbus scan. */
  raw?: number;
  f1?: number;
  f2?: number;
  i32?: number;
}

export interface AnsweredPoint {
  address?: unknown;
  name?: unknown;
  value?: unknown;
  type?: unknown;
  key?: unknown;
}

const alnum = (s: string) => s.replace(/[^A-Za-z0-9]/g, '');

/**
 * The points of one answered Modbus read. The server counts `address` from
 * the first point of the read, so the piece's offset is added back before
 * the base: otherwise every piece after the first would repeat the first
 * piece's addresses.
 */
export function modbusPoints(piece: Piece, answered: readonly AnsweredPoint[], link: string): DiscoveredPoint[] {
  const id = alnum(link);
  return answered.map((a, i) => {
    const position = typeof a.address === 'number' ? a.address : Number(a.address ?? i);
    const address = piece.base + piece.offset + (Number.isFinite(position) ? position : i);
    const answeredName = typeof a.name === 'string' && a.name !== '' ? a.name : null;
    const name = answeredName ? (/\d+$/.test(answeredName) ? answeredName.replace(/\d+$/, String(address)) : `${answeredName}_${address}`) : `Point_${link}_${piece.kind}_${address}`;
    const value = typeof a.value === 'number' ? a.value : Number(a.value ?? 0);
    return {
      key: id ? `tag_${id}_${address}` : `tag_${address}`,
      name,
      type: piece.kind,
      address: String(address),
      value,
      status: 'OK',
    };
  });
}

const restKind = (name: string): string | null => {
  for (const k of ['AO', 'AI', 'BO', 'BI', 'AD', 'BD']) if (name.includes(`_${k}_`) || name.includes(` ${k} `) || name.startsWith(`${k}_`)) return k;
  return null;
};

/** The points of a REST device's list: system points dropped, the kind read from the name. */
export function restPoints(answered: readonly AnsweredPoint[]): DiscoveredPoint[] {
  const out: DiscoveredPoint[] = [];
  for (const a of answered) {
    const name = String(a.name ?? '');
    const address = String(a.address ?? name);
    if (name.includes('$SYS') || address.includes('$SYS')) continue;
    const type = restKind(name) ?? (typeof a.type === 'string' && a.type !== '' ? a.type : 'AV');
    out.push({ key: `tag_${address}`, name: name || address, type, address, value: a.value ?? 0, status: 'OK' });
  }
  return out;
}

export function bacnetPoints(answered: readonly AnsweredPoint[]): DiscoveredPoint[] {
  return answered.map((a) => {
    const type = String(a.type ?? '');
    const address = String(a.address ?? '');
    return {
      key: typeof a.key === 'string' && a.key !== '' ? a.key : `bacnet_${type}_${address}`,
      name: typeof a.name === 'string' && a.name !== '' ? a.name : `${type}_${address}`,
      type,
      address,
      value: a.value ?? 0,
      status: 'OK',
    };
  });
}

// ---------------------------------------------------------------- 32-bit readings

const view = new DataView(new ArrayBuffer(4));
function words(hi: number, lo: number): DataView {
  view.setUint16(0, hi & 0xffff);
  view.setUint16(2, lo & 0xffff);
  return view;
}
const plausible = (f: number) => Number.isFinite(f) && Math.abs(f) >= 0.001 && Math.abs(f) <= 100000;
const two = (f: number) => Math.round(f * 100) / 100;

/** The float of w0 then w1, of w1 then w0, and the signed 32-bit integer of w0 then w1. */
export function readings(w0: number, w1: number): { f1?: number; f2?: number; i32: number } {
  const f1 = words(w0, w1).getFloat32(0);
  const f2 = words(w1, w0).getFloat32(0);
  const i32 = words(w0, w1).getInt32(0);
  return { ...(plausible(f1) ? { f1: two(f1) } : {}), ...(plausible(f2) ? { f2: two(f2) } : {}), i32 };
}

/** How one analog point is shown under the chosen data type. */
export interface Shown {
  value: number | null;
  /** Shown as a float or an int32 made of it and the next register. */
  wide: boolean;
  /** A register that still holds a plain 16-bit value where 32 bits were chosen. */
  plain16: boolean;
  /** The address whose second word this point is. */
  secondOf: number | null;
}

/**
 * Adds the 32-bit readings to the analog points of a Modbus scan and decides
 * what each shows. Points are taken in address order, so a register that is
 * the second word of its lower neighbour is not read as the start of a pair.
 */
export function interpret(points: readonly DiscoveredPoint[], dataType: AnalogType): { points: DiscoveredPoint[]; shown: Map<string, Shown> } {
  const byKindAddress = new Map<string, DiscoveredPoint>();
  for (const p of points) byKindAddress.set(`${p.type}:${p.address}`, p);
  const out = points.map((p) => {
    if (p.type !== 'AI' && p.type !== 'AO') return p;
    const next = byKindAddress.get(`${p.type}:${Number(p.address) + 1}`);
    const w0 = Number(p.value);
    if (!next) return { ...p, raw: w0 };
    return { ...p, raw: w0, ...readings(w0, Number(next.value)) };
  });
  const shown = new Map<string, Shown>();
  const wide = dataType !== 'Int16';
  const sorted = [...out].filter((p) => p.raw !== undefined).sort((a, b) => (a.type === b.type ? Number(a.address) - Number(b.address) : a.type < b.type ? -1 : 1));
  for (const p of sorted) {
    const lower = shown.get(`${p.type}:${Number(p.address) - 1}`);
    if (wide && lower?.wide) {
      shown.set(`${p.type}:${p.address}`, { value: null, wide: false, plain16: false, secondOf: Number(p.address) - 1 });
      continue;
    }
    const w0 = p.raw!;
    const next = byKindAddress.get(`${p.type}:${Number(p.address) + 1}`);
    const w1 = next ? Number(next.value) : null;
    let s: Shown = { value: w0, wide: false, plain16: false, secondOf: null };
    if (wide && w0 !== 0 && Math.abs(w0) <= 400 && w1 === 0 && p.f1 === undefined) s = { ...s, plain16: true };
    else if (dataType === 'Float32' && p.f1 !== undefined) s = { ...s, value: p.f1, wide: true };
    else if (dataType === 'Int32' && p.i32 !== undefined) s = { ...s, value: p.i32, wide: true };
    shown.set(`${p.type}:${p.address}`, s);
  }
  return { points: out, shown };
}

/** The notice under the list: registers still 16-bit, or which addresses to add. */
export function readingNotice(shown: ReadonlyMap<string, Shown>, dataType: AnalogType): string | null {
  if (dataType === 'Int16') return null;
  const all = [...shown.values()];
  if (all.some((s) => s.wide)) return format('{}는 주소 2칸입니다. 30001·30003·30005만 추가하고 30002·30004·30006은 빼세요.', [dataType]);
  if (all.some((s) => s.plain16))
    return format('레지스터가 아직 Int16입니다 (53, 0, 99…). 브리지 매핑 타입을 {}로 저장한 뒤 여기서 다시 검색하세요. 저장되면 현재값이 53.60처럼 보입니다.', [dataType]);
  return null;
}

// ---------------------------------------------------------------- guesses

const ANALOG_GUESSES: ReadonlyArray<[(v: number, int: boolean) => boolean, string]> = [
  [(v, i) => i && v >= 4500 && v <= 6000, '인버터 설정/현재 주파수 (x100 Hz)'],
  [(v, i) => i && v >= 850 && v <= 1100, '보일러/중온수 온도 (x10 ℃)'],
  [(v, i) => i && v >= 400 && v <= 700, '급탕/난방/공조 온도 (x10 ℃)'],
  [(v, i) => i && v > 100 && v <= 350, '실내/환수/외기 온도 (x10 ℃)'],
  [(v, i) => i && v >= 400 && v <= 2000, 'CO2 농도(ppm) / 압력'],
  [(v) => v >= -30 && v <= -5, '외기/냉동창고 온도 (℃)'],
  [(v) => v > -5 && v <= 20, '냉수/냉기/외기 온도 (℃)'],
  [(v) => v > 20 && v <= 39, '실내/환수 온도 (℃)'],
  [(v) => v > 39 && v <= 65, '급탕/난방 공급/환수 온도 (℃)'],
  [(v) => v > 65 && v <= 110, '보일러/중온수 공급 온도 (℃)'],
  [(v) => v > 100 && v <= 1000, '미세먼지/전압/전류/유량'],
  [(v) => v > 1000, 'CO2 / 차압 / 전력량 / RPM'],
];

/**
 * What a point of this kind and value probably measures, or null when
 * nothing fits. The rows are tried in order; the temperature rows already
 * cover every value from -5 to 110.
 */
export function guess(kind: string | null | undefined, value: unknown): string | null {
  const v = typeof value === 'number' ? value : Number(value);
  if (kind === 'BO' || kind === 'BD' || kind === 'BI') {
    if (v === 0 || v === 1) return kind === 'BI' ? '상태/알람 (운전/정지/이상)' : '제어 명령 (기동/정지/열림)';
    return '디지털 상태/제어';
  }
  if (!Number.isFinite(v)) return null;
  const int = Number.isInteger(v);
  for (const [fits, text] of ANALOG_GUESSES) {
    if (fits(v, int)) return text;
  }
  return null;
}

// ---------------------------------------------------------------- failures

export interface Failure {
  kind: Kind;
  start: number;
  end: number;
  error: string;
}

export const pieceFailure = (p: Piece, error: string): Failure => ({
  kind: p.kind,
  start: p.base + p.offset,
  end: p.base + p.offset + p.length - 1,
  error: error || 'Timeout',
});

/** Failed pieces of one kind that follow each other with the same error become one line. */
export function failureLines(failures: readonly Failure[]): string[] {
  const merged: Failure[] = [];
  for (const f of failures) {
    const last = merged[merged.length - 1];
    if (last && last.kind === f.kind && last.error === f.error && last.end + 1 === f.start) last.end = f.end;
    else merged.push({ ...f });
  }
  return merged.map((f) => `${f.kind}: ${f.start}~${f.end} (${f.error})`);
}

export interface Notice {
  title: string;
  lines: string[];
  level: 'info' | 'warning' | 'error';
}

/** What a finished Modbus scan tells the user, or null when all went well. */
export function scanNotice(found: number, failures: readonly Failure[], ranges: readonly PlannedRange[], channel: 'tcp' | 'rtu'): Notice | null {
  const lines = failureLines(failures);
  if (found === 0 && lines.length > 0) return { title: '검색된 태그가 없습니다.', lines: ['설정된 주소 범위 내에 값을 찾지 못했습니다.', '[상세 사유]', ...lines], level: 'warning' };
  if (found === 0) {
    const spans = ranges.map((g) => `${g.kind}: ${g.start}~${g.end}`).join(', ');
    return { title: '검색된 태그가 없습니다.', lines: [`설정된 주소 범위 (${spans}) 내에 등록된 값을 찾지 못했습니다.`], level: 'info' };
  }
  if (lines.length > 0) {
    const head = channel === 'tcp' ? '검색된 태그 외에 다음 구간은 찾지 못했습니다:' : '검색된 태그 이외의 다음 구간에선 값을 찾지 못했습니다:';
    return { title: '일부 구간 검색 실패', lines: [head, ...lines], level: 'warning' };
  }
  return null;
}

// ---------------------------------------------------------------- the list

export type SearchField = 'all' | 'name' | 'address' | 'value';

export interface ListView {
  kinds: ReadonlySet<string>;
  search: string;
  field: SearchField;
  descending: boolean;
}

/** The rows shown, in address order; the search only marks rows, it hides none. */
export function visiblePoints(points: readonly DiscoveredPoint[], v: ListView): DiscoveredPoint[] {
  const rows = points.filter((p) => v.kinds.size === 0 || v.kinds.has(p.type));
  const num = (p: DiscoveredPoint) => {
    const n = Number(p.address);
    return Number.isFinite(n) ? n : 0;
  };
  return rows.sort((a, b) => (v.descending ? -1 : 1) * (num(a) - num(b) || a.address.localeCompare(b.address, undefined, { numeric: true })));
}

export function matches(p: DiscoveredPoint, search: string, field: SearchField): boolean {
  const q = search.trim().toLowerCase();
  if (q === '') return false;
  const values = [p.value, p.f1, p.f2].filter((x) => x !== undefined).map((x) => String(x).toLowerCase());
  const has = (s: string) => s.toLowerCase().includes(q);
  switch (field) {
    case 'name':
      return has(p.name);
    case 'address':
      return has(p.address);
    case 'value':
      return values.some((x) => x.includes(q));
    default:
      return has(p.name) || has(p.address) || has(p.key) || values.some((x) => x.includes(q));
  }
}

export type TagMap = Record<string, Record<string, Record<string, unknown>>>;

export interface ExistingTag {
  id: string;
  name: string;
}

/**
 * The tag that already stands for a point: the same id, the same name, or
 * the same address and kind on the same link.
 */
export function existingTags(points: readonly DiscoveredPoint[], tags: TagMap, link: string): Map<string, ExistingTag> {
  const byId = new Map<string, ExistingTag>();
  const byName = new Map<string, ExistingTag>();
  const byAddress = new Map<string, ExistingTag>();
  for (const [type, group] of Object.entries(tags)) {
    if (!group || typeof group !== 'object') continue;
    for (const [gid, rec] of Object.entries(group)) {
      const id = String(rec.id ?? rec.key ?? gid);
      const t: ExistingTag = { id, name: String(rec.name ?? id) };
      byId.set(id, t);
      byName.set(t.name, t);
      const port = String(rec.comm_port ?? rec.commPort ?? '');
      if (rec.address !== undefined && rec.address !== null) byAddress.set(`${type}|${String(rec.address)}|${port}`, t);
    }
  }
  const out = new Map<string, ExistingTag>();
  for (const p of points) {
    const t = byId.get(p.key) ?? byName.get(p.name) ?? byAddress.get(`${p.type}|${p.address}|${link}`);
    if (t) out.set(p.key, t);
  }
  return out;
}

/** The kind a chosen point is added under. */
export function kindOfPoint(p: DiscoveredPoint): string {
  const first = p.key.split('_')[0];
  if (isKind(first)) return first;
  if (/^[A-Z]{2}$/.test(p.type)) return p.type;
  return typeFromText(p.type);
}

export function typeFromText(text: string): Kind {
  const t = text.toLowerCase();
  if (t.includes('input register') || t === 'analog' || t.includes('analog in')) return 'AI';
  if (t.includes('holding') || t.includes('analog out')) return 'AO';
  if (t.includes('discrete') || t.includes('digital in')) return 'BI';
  if (t.includes('coil') || t.includes('digital out')) return 'BO';
  return 'AI';
}

/** The points to post, and how many were left out because a tag of that kind already has their id, key or name. */
export function tagsToAdd(chosen: readonly DiscoveredPoint[], tags: TagMap, commPort: string, dataType: AnalogType): { add: Record<string, unknown>[]; skipped: number } {
  const add: Record<string, unknown>[] = [];
  let skipped = 0;
  for (const p of chosen) {
    const kind = kindOfPoint(p);
    const group = tags[kind] ?? {};
    const taken = Object.entries(group).some(([gid, rec]) => gid === p.key || rec.id === p.key || rec.key === p.key || rec.name === p.name);
    if (taken) {
      skipped++;
      continue;
    }
    add.push({
      key: p.key,
      name: p.name,
      type: kind,
      address: p.address,
      value: p.value === '' || p.value === null || p.value === undefined ? 0 : p.value,
      commPort,
      dataType: kind === 'AI' || kind === 'AO' || kind === 'AD' ? dataType : 'Int16',
    });
  }
  return { add, skipped };
}

// ---------------------------------------------------------------- channel linking

/** A tag's port: its comm_port, else the COM port in an id "tag_COM<n>_...", in capitals. */
export function tagPort(id: string, rec: Record<string, unknown>): string {
  const cp = rec.comm_port ?? rec.commPort;
  if (typeof cp === 'string' && cp.trim() !== '') return cp.trim().toUpperCase();
  const m = /^tag_(COM\d+)_/i.exec(id);
  return m ? m[1].toUpperCase() : '';
}

export interface RtuLink {
  port?: unknown;
  channelId?: unknown;
  disabled?: unknown;
}

const naturalOrder = (a: string, b: string) => a.localeCompare(b, undefined, { numeric: true });

/** COM and CH ports of tags that match no configured RTU port or channel, with their tag counts. */
export function unlinkedPorts(tags: TagMap, rtu: readonly RtuLink[]): Array<{ port: string; count: number }> {
  const known = new Set<string>();
  for (const l of rtu) {
    if (typeof l.port === 'string') known.add(l.port.trim().toUpperCase());
    if (typeof l.channelId === 'string') known.add(l.channelId.trim().toUpperCase());
  }
  const counts = new Map<string, number>();
  for (const group of Object.values(tags))
    for (const [gid, rec] of Object.entries(group ?? {})) {
      const port = tagPort(String(rec.id ?? gid), rec);
      if (!/^(COM|CH)\d+$/.test(port) || known.has(port)) continue;
      counts.set(port, (counts.get(port) ?? 0) + 1);
    }
  return [...counts].map(([port, count]) => ({ port, count })).sort((a, b) => naturalOrder(a.port, b.port));
}

/** The channels a port can be linked to: enabled RTU links that carry a channel id. */
export function linkTargets(rtu: readonly RtuLink[]): Array<{ channel: string; port: string }> {
  return rtu
    .filter((l) => l.disabled !== true && typeof l.channelId === 'string' && l.channelId.trim() !== '')
    .map((l) => ({ channel: String(l.channelId).trim().toUpperCase(), port: String(l.port ?? '').trim() }));
}

export interface MovePlan {
  bind: Array<{ id: string; name?: string }>;
  rename: Array<{ id: string; name?: string; newId?: string }>;
  merge: Array<{ id: string; name?: string; into?: string }>;
  skip: Array<{ id: string; name?: string; reason?: string }>;
}

export function planOf(v: unknown): MovePlan {
  const o = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>;
  const list = (k: string) => (Array.isArray(o[k]) ? (o[k] as MovePlan['bind']) : []);
  return { bind: list('bind'), rename: list('rename'), merge: list('merge'), skip: list('skip') };
}

/** Whether carrying the plan out changes something that cannot be undone. */
export const planIsLossy = (p: MovePlan) => p.merge.length > 0 || p.rename.length > 0;

// ---------------------------------------------------------------- links

export type Link = Record<string, unknown>;

/** A configs value as a list of link records (a JSON text, a single object or a list). */
export function linksOf(v: unknown): Link[] {
  if (typeof v === 'string') {
    try {
      return linksOf(JSON.parse(v));
    } catch {
      return [];
    }
  }
  const list = Array.isArray(v) ? v : v && typeof v === 'object' ? [v] : [];
  return list.filter((x): x is Link => !!x && typeof x === 'object');
}

const CONFIG_KEY: Record<Channel, string> = { tcp: 'tcpConfig', rtu: 'rtuConfig', restapi: 'restapiConfig', bacnet: 'bacnetIpConfig' };

export interface LinkOption {
  label: string;
  detail: string;
  link: Link;
  /** What an added tag names as its port. */
  commPort: string;
}

const text = (v: unknown, dflt: string) => (v === undefined || v === null || String(v).trim() === '' ? dflt : String(v).trim());

/** The links a scan can use, one per configured link of the channel's type. */
export function linkOptions(configs: Record<string, unknown>, channel: Channel): LinkOption[] {
  return linksOf(configs[CONFIG_KEY[channel]]).map((link) => {
    switch (channel) {
      case 'tcp': {
        const ip = text(link.ip, '127.0.0.1').split(',')[0].trim();
        return { label: `TCP: ${ip}`, detail: `Port:${text(link.port, '502')} | ID:${text(link.slaveId, '1')}`, link, commPort: ip };
      }
      case 'rtu': {
        const port = text(link.port, 'COM1');
        return { label: `RTU: ${port}`, detail: `Port:${port} | ID:${text(link.slaveId, '1')}`, link, commPort: port };
      }
      case 'bacnet': {
        const ip = text(link.ip, '');
        return { label: `BACnet/IP: ${ip}`, detail: `Port:${text(link.port, '47808')} | ID:${text(link.deviceId, '-')}`, link, commPort: ip };
      }
      default: {
        const url = text(link.endpointUrl, '');
        return { label: `REST: ${url}`, detail: text(link.param, '/modbus/tags'), link, commPort: url };
      }
    }
  });
}

export type ScanMode = 'shared' | 'routed' | 'direct';

/** How the server reads a device's objects: slowly on a shared bus or behind a router, fast on its own LAN. */
export function scanModeOf(d: { sharedBus: boolean; networkNumber: number; macAddress: string }): ScanMode {
  if (d.sharedBus) return 'shared';
  if (d.networkNumber > 0 || d.macAddress.trim() !== '') return 'routed';
  return 'direct';
}
