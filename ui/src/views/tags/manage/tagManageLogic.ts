// Pure rules of the tag management dialog: rows from the tag map, kinds and
// folders, addresses, new ids, channels and the tags on each, natural order,
// freshness, pending and batch edits, new and duplicated records, and the
// tag statistics.
import type { TagMap, TagRecord } from '../../../api/tags';
import { t } from '../../../messages';
import '../../../messages/tagManage';

export const REAL_KINDS = ['AI', 'AO', 'BI', 'BO'] as const;
export const ANALOG_KINDS = ['AI', 'AO', 'AD', 'VA', 'AV'] as const;
export const DIGITAL_KINDS = ['BI', 'BO', 'BD', 'VD', 'BV', 'DV'] as const;
/** The kinds a tag may be given in the dialog's kind selectors. */
export const EDIT_KINDS = ['AI', 'AO', 'BI', 'BO', 'AD', 'BD', 'VA', 'VD', 'SV'] as const;
/** Every kind the dialog lists, exports and imports. */
export const KNOWN_KINDS = ['AI', 'AO', 'BI', 'BO', 'AD', 'BD', 'VA', 'VD', 'AV', 'BV', 'SV', 'DV'] as const;

const has = (list: readonly string[], k: string) => list.includes(k);
export const isReal = (kind: string) => has(REAL_KINDS, kind);
export const isAnalog = (kind: string) => has(ANALOG_KINDS, kind);
export const isDigital = (kind: string) => has(DIGITAL_KINDS, kind);

/** Tree entries whose rows are listed: the folders and the kind groups. */
export type Folder = 'all' | 'real' | 'virtual' | `kind:${string}`;
export const FOLDER_KINDS: Record<'all' | 'real' | 'virtual', readonly string[]> = {
  all: ['AI', 'AO', 'BI', 'BO', 'AD', 'BD', 'SV', 'VA', 'VD', 'AV', 'BV'],
  real: ['AI', 'AO', 'BI', 'BO'],
  virtual: ['AD', 'BD', 'SV', 'VA', 'VD', 'AV', 'BV'],
};
export const REAL_GROUPS = ['AI', 'AO', 'BI', 'BO', 'AD', 'BD'] as const;
export const VIRTUAL_GROUPS = ['VA', 'VD', 'SV'] as const;
export const REAL_CHIPS = ['AI', 'AO', 'AD', 'BI', 'BO', 'BD'] as const;

export function folderKinds(folder: Folder): readonly string[] {
  return folder.startsWith('kind:') ? [folder.slice(5)] : FOLDER_KINDS[folder as 'all' | 'real' | 'virtual'];
}

/** One tag as the dialog handles it; `rec` is the server's record, kept so a write loses none of its other fields. */
export interface ManageRow {
  key: string;
  name: string;
  type: string;
  address: string;
  value: unknown;
  comment: string;
  rangeMin: string;
  rangeMax: string;
  offLabel: string;
  onLabel: string;
  scale: number | null;
  priority: string;
  comm_port: string;
  read_expr: string;
  write_expr: string;
  alias: string;
  mobileExpose: boolean;
  dataType: string;
  byteOrder: string;
  aiAnomaly: boolean;
  bemsCategory: string;
  bacnet_expose: boolean;
  bacnet_object_id: number | null;
  modbus_server_address: number | null;
  rec: TagRecord;
}

const text = (v: unknown): string => (v === undefined || v === null ? '' : String(v));
const num = (v: unknown): number | null => {
  if (v === undefined || v === null || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};
const flag = (v: unknown, dflt: boolean): boolean => (v === undefined || v === null ? dflt : v === true || v === 1 || v === '1' || v === 'true');

// Written out field by field: this runs once per tag on every read of the list.
export function rowOf(rec: TagRecord, group: string, fallbackKey: string): ManageRow {
  const key = text(rec.id ?? rec.key ?? fallbackKey);
  return {
    key,
    name: text(rec.name ?? key),
    type: text(rec.type ?? group).toUpperCase(),
    address: text(rec.address),
    value: rec.value,
    comment: text(rec.comment ?? rec.description),
    rangeMin: text(rec.rangeMin ?? rec.range_min),
    rangeMax: text(rec.rangeMax ?? rec.range_max),
    offLabel: text(rec.offLabel ?? rec.off_label),
    onLabel: text(rec.onLabel ?? rec.on_label),
    scale: num(rec.scale),
    priority: text(rec.priority),
    comm_port: text(rec.comm_port ?? rec.commPort),
    read_expr: text(rec.read_expr ?? rec.readExpr),
    write_expr: text(rec.write_expr ?? rec.writeExpr),
    alias: text(rec.alias),
    mobileExpose: flag(rec.mobileExpose ?? rec.mobile_expose, true),
    dataType: text(rec.dataType ?? rec.data_type) || 'Int16',
    byteOrder: text(rec.byteOrder ?? rec.byte_order) || 'ABCD',
    aiAnomaly: flag(rec.aiAnomaly ?? rec.ai_anomaly, false),
    bemsCategory: text(rec.bemsCategory ?? rec.bems_category) || 'none',
    bacnet_expose: flag(rec.bacnet_expose ?? rec.bacnetExpose, true),
    bacnet_object_id: num(rec.bacnet_object_id ?? rec.bacnetObjectId),
    modbus_server_address: num(rec.modbus_server_address ?? rec.modbusServerAddress),
    rec,
  };
}

/** Every tag of the map, once, in the map's order; a row of `reuse` whose record `same` judges unchanged is kept. */
export function allRows(map: TagMap, reuse?: ReadonlyMap<string, ManageRow>, same?: (a: TagRecord, b: TagRecord) => boolean): ManageRow[] {
  const out: ManageRow[] = [];
  const seen = new Set<string>();
  for (const [group, tags] of Object.entries(map ?? {})) {
    if (!tags || typeof tags !== 'object') continue;
    for (const [k, rec] of Object.entries(tags)) {
      if (!rec || typeof rec !== 'object') continue;
      const before = reuse?.get(String(rec.id ?? rec.key ?? k));
      const row = before && same?.(before.rec, rec) && before.type === String(rec.type ?? group).toUpperCase() ? before : rowOf(rec, group, k);
      if (seen.has(row.key)) continue;
      seen.add(row.key);
      out.push(row);
    }
  }
  return out;
}

const sameRecord = (a: TagRecord, b: TagRecord): boolean => {
  let n = 0;
  for (const k in a) {
    if (a[k] !== b[k]) return false;
    n++;
  }
  for (const _ in b) n--;
  return n === 0;
};

/**
 * The rows of a fresh read, keeping the previous row objects (and the
 * previous list itself) where nothing changed: a refresh that finds the
 * list as it was draws nothing again and sorts nothing again.
 */
export function refreshRows(prev: readonly ManageRow[], map: TagMap): ManageRow[] {
  const old = new Map(prev.map((r) => [r.key, r]));
  const next = allRows(map, old, sameRecord);
  return next.length === prev.length && next.every((r, i) => r === prev[i]) ? (prev as ManageRow[]) : next;
}

/**
 * The record written for a row: the server's record with the dialog's
 * fields over it, in the names the tag routes read (they keep a field the
 * body leaves out only for some fields, so the whole record goes).
 */
export function writeRecord(row: ManageRow): TagRecord {
  const out: TagRecord = { ...row.rec };
  Object.assign(out, {
    id: row.key,
    key: row.key,
    name: row.name,
    type: row.type,
    address: row.address,
    value: row.value === undefined || row.value === null ? '' : String(row.value),
    comment: row.comment,
    description: row.comment,
    range_min: row.rangeMin,
    range_max: row.rangeMax,
    off_label: row.offLabel,
    on_label: row.onLabel,
    scale: row.scale,
    priority: row.priority,
    comm_port: row.comm_port,
    read_expr: row.read_expr,
    write_expr: row.write_expr,
    alias: row.alias,
    mobileExpose: row.mobileExpose,
    data_type: row.dataType,
    byteOrder: row.byteOrder,
    ai_anomaly: row.aiAnomaly,
    bems_category: row.bemsCategory === 'none' ? '' : row.bemsCategory,
    bacnet_expose: row.bacnet_expose,
    bacnet_object_id: row.bacnet_object_id,
    modbus_server_address: row.modbus_server_address,
  });
  for (const k of ['rangeMin', 'rangeMax', 'offLabel', 'onLabel', 'dataType', 'aiAnomaly', 'bemsCategory', 'mobile_expose', 'commPort', 'readExpr', 'writeExpr']) delete out[k];
  return out;
}

// ---------------------------------------------------------------- addresses

/** A real tag without a device address: nothing is read for it and a control reaches no device. */
export function lacksAddress(kind: string, address: string): boolean {
  if (!isReal(kind)) return false;
  const a = address.trim();
  return a === '' || a.toLowerCase() === 'virtual' || a.toLowerCase().endsWith(':virtual');
}

/** The last "_" part of an id when it is all digits. */
export function idDigits(id: string): string | null {
  const last = id.slice(id.lastIndexOf('_') + 1);
  return /^\d+$/.test(last) ? last : null;
}

/** What the address cell shows for a tag stored without one. */
export function shownAddress(row: Pick<ManageRow, 'key' | 'type' | 'address'>): string {
  if (row.address) return row.address;
  if (isReal(row.type)) return idDigits(row.key) ?? `${row.type}:${row.key}`;
  return `${row.type}:virtual`;
}

// ---------------------------------------------------------------- new ids

const ID_WORDS: Record<string, string> = {
  VA: 'analog_virtual',
  AD: 'analog_virtual',
  VD: 'digital_virtual',
  BD: 'digital_virtual',
  SV: 'string_virtual',
  AI: 'analog_input',
  AO: 'analog_output',
  BI: 'digital_input',
  BO: 'digital_output',
};
export const idWord = (kind: string): string => ID_WORDS[kind] ?? kind.toLowerCase();

/** New ids for tags of the given kinds, in order: one past the highest number of each word among the ids and those made before. */
export function newIds(kinds: readonly string[], existing: Iterable<string>): string[] {
  const highest = new Map<string, number>();
  const note = (id: string) => {
    const m = /^(.*)_(\d+)$/.exec(id);
    if (!m) return;
    const n = Number(m[2]);
    if (n > (highest.get(m[1]) ?? 0)) highest.set(m[1], n);
  };
  for (const id of existing) note(id);
  return kinds.map((k) => {
    const word = idWord(k);
    const n = (highest.get(word) ?? 0) + 1;
    highest.set(word, n);
    return `${word}_${n}`;
  });
}

// ---------------------------------------------------------------- channels

export type ChannelType = 'rtu' | 'tcp' | 'bacnet_ip' | 'bacnet_mstp' | 'restapi' | 'lonworks' | 'development';
export interface Channel {
  value: string;
  caption: string;
  type: ChannelType;
  index: number;
  /** RTU: the serial port and its channel name; TCP: the first address and the port. */
  port?: string;
  channelId?: string;
  address?: string;
  tcpPort?: string;
  /** BACnet: the device ids the channel holds. */
  devices: string[];
}

const CHANNEL_ORDER: ChannelType[] = ['rtu', 'tcp', 'bacnet_ip', 'bacnet_mstp', 'restapi', 'lonworks', 'development'];

/** The enabled communication types: a list, a JSON list text or a comma-separated text. */
export function enabledTypes(configs: Record<string, unknown>): ChannelType[] {
  const read = (v: unknown): string[] => {
    if (Array.isArray(v)) return v.map(String);
    if (typeof v !== 'string') return [];
    const s = v.trim();
    if (s.startsWith('[')) {
      try {
        return read(JSON.parse(s));
      } catch {
        return [];
      }
    }
    return s.split(',').map((x) => x.trim().replace(/^"|"$/g, '')).filter(Boolean);
  };
  const named = read(configs.commType).map((x) => x.toLowerCase()).filter((x): x is ChannelType => (CHANNEL_ORDER as string[]).includes(x));
  if (named.length > 0) return [...new Set(named)];
  // A project saved before the types were chosen: the Modbus types it has links for.
  const found: ChannelType[] = [];
  if (Array.isArray(configs.rtuConfig) && configs.rtuConfig.length > 0) found.push('rtu');
  if (Array.isArray(configs.tcpConfig) && configs.tcpConfig.length > 0) found.push('tcp');
  return found.length > 0 ? found : ['rtu'];
}

const list = (v: unknown): Array<Record<string, unknown>> =>
  Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => !!x && typeof x === 'object') : [];
const firstAddress = (ip: unknown) => text(ip).split(',')[0].trim();
const deviceIdOf = (e: Record<string, unknown>) => text(e.deviceId ?? e.device_id ?? e.deviceInstance).trim();

export function channelsOf(configs: Record<string, unknown>): Channel[] {
  const out: Channel[] = [];
  for (const type of enabledTypes(configs)) {
    const add = (c: Omit<Channel, 'type' | 'index' | 'value' | 'devices'> & { devices?: string[] }, index: number, value: string) =>
      out.push({ devices: [], ...c, type, index, value });
    if (type === 'rtu') {
      const links = list(configs.rtuConfig);
      if (links.length === 0) add({ caption: 'Modbus RTU (COM1)', port: 'COM1' }, 0, 'rtu_0');
      links.forEach((l, i) => {
        const port = text(l.port).trim();
        add({ caption: `Modbus RTU (${port || t('tm.channel.noPort')})`, port, channelId: text(l.channelId) }, i, `rtu_${i}`);
      });
    } else if (type === 'tcp') {
      list(configs.tcpConfig).forEach((l, i) => {
        const address = firstAddress(l.ip);
        add({ caption: `Modbus TCP (${address})`, address, tcpPort: text(l.port).trim() || '502' }, i, `tcp_${i}`);
      });
    } else if (type === 'bacnet_ip') {
      const entries = list(configs.bacnetIpConfig);
      const points = entries.filter((e) => !e.isEndpoint && !e.endpoint);
      const seen: string[] = [];
      for (const e of points) {
        const ip = text(e.ip ?? e.address).trim();
        const port = text(e.port).trim() || '47808';
        const k = `${ip}:${port}`;
        if (!ip || seen.includes(k)) continue;
        seen.push(k);
        const devices = entries
          .filter((d) => deviceIdOf(d) && (d.isEndpoint || d.endpoint || `${text(d.ip ?? d.address).trim()}:${text(d.port).trim() || '47808'}` === k))
          .map(deviceIdOf);
        add({ caption: `BACnet/IP (${k})`, address: ip, tcpPort: port, devices }, seen.length - 1, `bacnet_ip_${seen.length - 1}`);
      }
      if (seen.length === 0) add({ caption: `BACnet/IP (${t('tm.channel.default')})`, devices: entries.filter(deviceIdOf).map(deviceIdOf) }, 0, 'bacnet_ip_0');
    } else if (type === 'bacnet_mstp') {
      const entries = list(configs.bacnetMstpConfig);
      entries.forEach((e, i) =>
        add({ caption: `BACnet MS/TP (${text(e.networkId).trim() || t('tm.channel.default')})`, devices: deviceIdOf(e) ? [deviceIdOf(e)] : [] }, i, `bacnet_mstp_${i}`),
      );
      if (entries.length === 0) add({ caption: `BACnet MS/TP (${t('tm.channel.default')})` }, 0, 'bacnet_mstp_0');
    } else if (type === 'restapi') {
      list(configs.restapiConfig).forEach((_, i) => add({ caption: `REST API (${i + 1})` }, i, `restapi_${i}`));
    } else if (type === 'lonworks') {
      list(configs.lonworksConfig).forEach((l, i) => add({ caption: `Lonworks (${text(l.ip).trim()})` }, i, `lonworks_${i}`));
    } else {
      add({ caption: t('tm.channel.development') }, 0, 'development');
    }
  }
  return out;
}

/** The chosen channel while its type is enabled, else the first channel of the first enabled type. */
export function currentChannel(channels: readonly Channel[], chosen: string | null): Channel | null {
  return channels.find((c) => c.value === chosen) ?? channels[0] ?? null;
}

/** A tag's communication port: its own, else the "COM<n>" of an id "tag_COM<n>_...". */
export function tagPort(row: Pick<ManageRow, 'comm_port' | 'key'>): string {
  if (row.comm_port.trim()) return row.comm_port.trim();
  return /^tag_(COM\d+)_/i.exec(row.key)?.[1].toUpperCase() ?? '';
}

export function onChannel(row: ManageRow, ch: Channel | null): boolean {
  if (!ch) return true;
  const port = tagPort(row);
  if (ch.type !== 'rtu' && ch.type !== 'tcp') return true;
  if (!port) return ch.index === 0;
  const p = port.toUpperCase();
  if (ch.type === 'rtu') return p === (ch.port ?? '').toUpperCase() || (!!ch.channelId && p === ch.channelId.toUpperCase());
  const a = (ch.address ?? '').toUpperCase();
  return !!a && (p === a || p === `${a}:${ch.tcpPort ?? '502'}` || p.startsWith(`${a}:`));
}

// ---------------------------------------------------------------- order and filters

const CHUNKS = /(\d+)|(\D+)/g;
/** Natural order: runs of digits by value, the rest ignoring case. */
export function naturalCompare(a: string, b: string): number {
  const x = a.toLowerCase().match(CHUNKS) ?? [];
  const y = b.toLowerCase().match(CHUNKS) ?? [];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const p = x[i];
    const q = y[i];
    if (p === q) continue;
    const dp = p.charCodeAt(0) >= 48 && p.charCodeAt(0) <= 57;
    const dq = q.charCodeAt(0) >= 48 && q.charCodeAt(0) <= 57;
    if (dp && dq) {
      const d = Number(p) - Number(q);
      if (d !== 0) return d < 0 ? -1 : 1;
      continue;
    }
    return p < q ? -1 : 1;
  }
  return x.length - y.length;
}

export type SortKey = 'name' | 'key' | 'type' | 'address' | 'comm_port' | 'scale';
export interface ListView {
  folder: Folder;
  chips: readonly string[];
  search: string;
  sort: SortKey | null;
  desc: boolean;
}

/** The rows of a tree entry on a channel, narrowed by the kind chips (real folder) and the search, sorted. */
export function visibleRows(rows: readonly ManageRow[], ch: Channel | null, v: ListView, names: Readonly<Record<string, string>> = {}): ManageRow[] {
  const kinds = folderKinds(v.folder);
  const q = v.search.trim().toLowerCase();
  const out = rows.filter((r) => {
    if (!kinds.includes(r.type)) return false;
    if (v.folder === 'real' && v.chips.length > 0 && !v.chips.includes(r.type)) return false;
    if (!onChannel(r, ch)) return false;
    if (!q) return true;
    const name = names[r.key] ?? r.name;
    return name.toLowerCase().includes(q) || r.key.toLowerCase().includes(q) || shownAddress(r).toLowerCase().includes(q);
  });
  if (v.sort) {
    const k = v.sort;
    const field = (r: ManageRow) => (k === 'address' ? shownAddress(r) : k === 'name' ? names[r.key] ?? r.name : k === 'scale' ? text(r.scale) : r[k]);
    out.sort((a, b) => naturalCompare(field(a), field(b)) * (v.desc ? -1 : 1));
  }
  return out;
}

// ---------------------------------------------------------------- freshness

export interface FreshEntry {
  read_age_ms?: number;
  unchanged_ms?: number;
}
export type FreshClass = 'ok' | 'lost' | 'flat';
export interface Freshness {
  cls: FreshClass;
  text: string;
  tip: string;
}

export const LOST_AFTER_MS = 60_000;
export const FLAT_AFTER_MS = 3_600_000;

/** "<s>초" (at least 1), "<m>분", "<h>시간 <m>분" under 48 hours, else "<d>일 <h>시간". */
export function durationText(ms: number): string {
  const s = Math.floor(ms / 1000);
  if (s < 60) return t('tm.dur.s', Math.max(1, s));
  const m = Math.floor(s / 60);
  if (m < 60) return t('tm.dur.m', m);
  const h = Math.floor(m / 60);
  if (h < 48) return t('tm.dur.hm', h, m % 60);
  return t('tm.dur.dh', Math.floor(h / 24), h % 24);
}

export function freshnessOf(kind: string, e: FreshEntry | undefined): Freshness {
  const read = Number(e?.read_age_ms);
  if (Number.isFinite(read) && read > LOST_AFTER_MS) {
    const age = durationText(read);
    return { cls: 'lost', text: t('tm.fresh.lost', age), tip: t('tm.fresh.lostTip', age) };
  }
  const flat = Number(e?.unchanged_ms);
  if ((kind === 'AI' || kind === 'AO') && Number.isFinite(flat) && flat >= FLAT_AFTER_MS) {
    const d = durationText(flat);
    return { cls: 'flat', text: t('tm.fresh.flat', d), tip: t('tm.fresh.flatTip', d) };
  }
  return { cls: 'ok', text: 'OK', tip: '' };
}

/** The `tags` member of a freshness reply. */
export function freshMap(reply: unknown): Record<string, FreshEntry> {
  const tags = (reply as { tags?: unknown } | null)?.tags;
  return tags && typeof tags === 'object' ? (tags as Record<string, FreshEntry>) : {};
}

// ---------------------------------------------------------------- pending edits

export interface Pending {
  names: Readonly<Record<string, string>>;
  kinds: Readonly<Record<string, string>>;
  scales: Readonly<Record<string, string>>;
}
export const NO_PENDING: Pending = { names: {}, kinds: {}, scales: {} };

export const pendingCount = (p: Pending) => new Set([...Object.keys(p.names), ...Object.keys(p.kinds), ...Object.keys(p.scales)]).size;

/** Pending edits with undo and redo. */
export interface PendingHistory {
  past: Pending[];
  present: Pending;
  future: Pending[];
}
export const freshHistory = (): PendingHistory => ({ past: [], present: NO_PENDING, future: [] });
export const commitPending = (h: PendingHistory, next: Pending): PendingHistory =>
  next === h.present ? h : { past: [...h.past, h.present], present: next, future: [] };
export const undoPending = (h: PendingHistory): PendingHistory =>
  h.past.length === 0 ? h : { past: h.past.slice(0, -1), present: h.past[h.past.length - 1], future: [h.present, ...h.future] };
export const redoPending = (h: PendingHistory): PendingHistory =>
  h.future.length === 0 ? h : { past: [...h.past, h.present], present: h.future[0], future: h.future.slice(1) };

const scaleText = (s: number | null) => (s === null ? '' : String(s));

export interface BatchEntry {
  key: string;
  name: string;
  kind: string;
}

/** The batch window's names and kinds as pending edits: only what differs from the tag as it is. */
export function batchRename(p: Pending, rows: readonly ManageRow[], entries: readonly BatchEntry[]): Pending {
  const byKey = new Map(rows.map((r) => [r.key, r]));
  const names = { ...p.names };
  const kinds = { ...p.kinds };
  for (const e of entries) {
    const r = byKey.get(e.key);
    if (!r) continue;
    if (e.name !== r.name) names[e.key] = e.name;
    else delete names[e.key];
    if (e.kind !== r.type) kinds[e.key] = e.kind;
    else delete kinds[e.key];
  }
  return { ...p, names, kinds };
}

/** The same scale text for every chosen tag; an empty text removes the scale. */
export function batchScale(p: Pending, keys: readonly string[], scale: string): Pending {
  const scales = { ...p.scales };
  for (const k of keys) scales[k] = scale.trim();
  return { ...p, scales };
}

/** A row as the pending edits show it. */
export function withPending(r: ManageRow, p: Pending): ManageRow {
  const name = p.names[r.key];
  const kind = p.kinds[r.key];
  const scale = p.scales[r.key];
  if (name === undefined && kind === undefined && scale === undefined) return r;
  const s = scale === undefined ? r.scale : scale === '' ? null : Number.isFinite(Number(scale)) ? Number(scale) : r.scale;
  return { ...r, name: name ?? r.name, type: kind ?? r.type, scale: s };
}

export type PendingCheck = { ok: true; writes: ManageRow[] } | { ok: false; message: string; detail?: string };

/**
 * The checks before pending edits are saved, and the rows to write: those
 * whose name, kind or scale really changes. Renaming tags to each other's
 * names passes; taking the name of a tag that keeps its own does not.
 */
export function checkPending(rows: readonly ManageRow[], p: Pending): PendingCheck {
  if (pendingCount(p) === 0) return { ok: false, message: t('tm.save.none') };
  const byKey = new Map(rows.map((r) => [r.key, r]));
  const renamed = Object.entries(p.names).filter(([k]) => byKey.has(k));
  for (const [, n] of renamed) if (!n.trim()) return { ok: false, message: t('tm.save.emptyName') };
  const claimed = new Map<string, string>();
  for (const [k, n] of renamed) {
    const name = n.trim();
    const other = claimed.get(name);
    if (other !== undefined) return { ok: false, message: t('tm.save.dupInEdits', name), detail: t('tm.save.dupInEditsIds', other, k) };
    claimed.set(name, k);
  }
  for (const r of rows) {
    if (p.names[r.key] !== undefined) continue;
    const k = claimed.get(r.name.trim());
    if (k !== undefined && k !== r.key) return { ok: false, message: t('tm.save.dupName', r.name.trim()), detail: t('tm.save.dupNameId', r.key) };
  }
  const writes: ManageRow[] = [];
  for (const r of rows) {
    const name = p.names[r.key]?.trim();
    const kind = p.kinds[r.key];
    const scale = p.scales[r.key];
    const next = { ...r };
    let changed = false;
    if (name !== undefined && name !== r.name) (next.name = name), (changed = true);
    if (kind !== undefined && kind !== r.type) (next.type = kind), (changed = true);
    if (scale !== undefined && scale !== scaleText(r.scale)) {
      next.scale = scale === '' ? null : (Number(scale) as number);
      changed = true;
    }
    if (changed) writes.push(next);
  }
  if (writes.length === 0) return { ok: false, message: t('tm.save.none') };
  return { ok: true, writes };
}

/** The record of a pending write: a scale that is not a number goes as typed, for the server to judge. */
export function pendingRecord(r: ManageRow, p: Pending): TagRecord {
  const rec = writeRecord(r);
  const typed = p.scales[r.key];
  if (typed !== undefined && typed !== '' && !Number.isFinite(Number(typed))) rec.scale = typed;
  return rec;
}

// ---------------------------------------------------------------- new, duplicated and deleted tags

export interface AddRow {
  name: string;
  kind: string;
  value: string;
  address: string;
  comment: string;
}

export const initialValue = (kind: string): string => (kind === 'SV' ? '' : isAnalog(kind) ? '0.0' : '0');

export function newAddRow(kind: string): AddRow {
  return { name: '', kind, value: initialValue(kind), address: '', comment: '' };
}

/** The rows typed but not yet registered. */
export const typedRows = (rows: readonly AddRow[]) => rows.filter((r) => r.name.trim() !== '');

export type AddCheck = { ok: true; records: TagRecord[] } | { ok: false; message: string };

/** Records of typed rows; a name that a tag or an earlier row has refuses all. Virtual rows get "<kind>:virtual"; real rows their address. */
export function addRecords(rows: readonly AddRow[], existing: readonly ManageRow[], real: boolean): AddCheck {
  const typed = typedRows(rows);
  const names = new Set(existing.map((r) => r.name.trim()));
  for (const r of typed) {
    const n = r.name.trim();
    if (names.has(n)) return { ok: false, message: t('tm.add.dupName', n) };
    names.add(n);
  }
  const ids = newIds(
    typed.map((r) => r.kind),
    existing.map((r) => r.key),
  );
  const records = typed.map((r, i): TagRecord => {
    const rec: TagRecord = {
      id: ids[i],
      key: ids[i],
      name: r.name.trim(),
      type: r.kind,
      address: real ? r.address.trim() : `${r.kind}:virtual`,
      value: real ? (r.kind === 'BI' || r.kind === 'BO' ? '0' : '0.0') : r.value,
      comment: r.comment,
      description: r.comment,
      data_type: 'Int16',
      byteOrder: 'ABCD',
      mobileExpose: true,
    };
    if (real ? r.kind === 'AI' || r.kind === 'AO' : isAnalog(r.kind)) Object.assign(rec, { range_min: '0', range_max: '100' });
    return rec;
  });
  return { ok: true, records };
}

/** Copies of rows under new ids of their kinds, named "<name> (복제)". */
export function duplicateRecords(chosen: readonly ManageRow[], existing: readonly ManageRow[]): TagRecord[] {
  const ids = newIds(
    chosen.map((r) => r.type),
    existing.map((r) => r.key),
  );
  return chosen.map((r, i) => {
    const rec = writeRecord(r);
    return { ...rec, id: ids[i], key: ids[i], name: `${r.name}${t('tm.dup.suffix')}`, bacnet_object_id: null, modbus_server_address: null };
  });
}

export interface DeleteOutcome {
  key: string;
  ok: boolean;
  message?: string;
}

/** The report of a deletion: a count, or the failures (up to eight shown). */
export function deleteReport(results: readonly DeleteOutcome[]): { ok: boolean; text: string; lines: string[] } {
  const failed = results.filter((r) => !r.ok);
  const done = results.length - failed.length;
  if (failed.length === 0) return { ok: true, text: t('tm.del.done', done), lines: [] };
  return { ok: false, text: t('tm.del.partial', done, failed.length), lines: failed.slice(0, 8).map((f) => `${f.key}: ${f.message ?? ''}`) };
}

/** Clearing every tag takes the word typed exactly. */
export const clearWordMatches = (typed: string) => typed === t('tm.clear.word');

// ---------------------------------------------------------------- selection

/** Switching to single choice keeps the rows with pending edits and the last chosen row. */
export function singleModeSelection(selected: readonly string[], last: string | null, p: Pending): string[] {
  const keep = new Set([...Object.keys(p.names), ...Object.keys(p.kinds), ...Object.keys(p.scales)]);
  return selected.filter((k) => keep.has(k) || k === last);
}

/** The keys from one row to another in the shown order, both included. */
export function rangeKeys(shown: readonly ManageRow[], from: string, to: string): string[] {
  const a = shown.findIndex((r) => r.key === from);
  const b = shown.findIndex((r) => r.key === to);
  if (a < 0 || b < 0) return [to];
  const [lo, hi] = a <= b ? [a, b] : [b, a];
  return shown.slice(lo, hi + 1).map((r) => r.key);
}

// ---------------------------------------------------------------- statistics

export interface TagStatistics {
  groups: number;
  total: number;
  virtual: number;
  real: number;
  analog: number;
  digital: number;
  text: number;
}

const VIRTUAL_STAT = ['AD', 'BD', 'BV', 'SV', 'VA', 'VD', 'AV'];
const ANALOG_STAT = ['AI', 'AO', 'AD', 'AV', 'VA'];
const DIGITAL_STAT = ['BI', 'BO', 'BD', 'BV', 'DI', 'DO', 'VD', 'DV'];

/** Counts of a GET /api/tags reply (its `data` member when present) by kind. */
export function tagStatistics(reply: unknown): TagStatistics {
  const r = reply as { data?: unknown } | null;
  const map = (r && typeof r === 'object' && r.data && typeof r.data === 'object' ? r.data : r ?? {}) as Record<string, unknown>;
  const s: TagStatistics = { groups: 0, total: 0, virtual: 0, real: 0, analog: 0, digital: 0, text: 0 };
  for (const [group, tags] of Object.entries(map)) {
    if (!tags || typeof tags !== 'object') continue;
    s.groups++;
    for (const rec of Object.values(tags as Record<string, unknown>)) {
      if (!rec || typeof rec !== 'object') continue;
      const o = rec as Record<string, unknown>;
      const kind = String(o.type || o.tagType || group).toUpperCase();
      s.total++;
      if (VIRTUAL_STAT.includes(kind)) s.virtual++;
      else s.real++;
      if (ANALOG_STAT.includes(kind)) s.analog++;
      if (DIGITAL_STAT.includes(kind)) s.digital++;
      if (kind.includes('SV') || kind.includes('STRING')) s.text++;
    }
  }
  return s;
}

// ---------------------------------------------------------------- discovery

/**
 * What discovery is opened on from a tree entry: the channel's protocol and
 * the kinds of the entry (all real kinds, one kind, or the virtual ones);
 * none where discovery has nothing to scan (another protocol, or an entry
 * that is no folder of kinds, "전체태그" included: there discovery offers
 * every channel itself).
 */
export function discoveryRequestOf(
  type: ChannelType,
  channelValue: string,
  tree: string,
): { channel: 'tcp' | 'rtu' | 'restapi' | 'bacnet'; scope: 'real' | 'virtual' | (typeof REAL_GROUPS)[number]; entryName: string } | null {
  const channel = type === 'bacnet_ip' ? 'bacnet' : type === 'tcp' || type === 'rtu' || type === 'restapi' ? type : null;
  if (!channel) return null;
  const kind = tree.startsWith('kind:') ? tree.slice(5) : null;
  const scope =
    tree === 'real'
      ? 'real'
      : tree === 'virtual' || (kind !== null && (VIRTUAL_GROUPS as readonly string[]).includes(kind))
        ? 'virtual'
        : kind !== null && (REAL_GROUPS as readonly string[]).includes(kind)
          ? (kind as (typeof REAL_GROUPS)[number])
          : null;
  return scope ? { channel, scope, entryName: `${channelValue}/${tree}` } : null;
}
