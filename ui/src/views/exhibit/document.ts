// The exhibit device list as the view keeps it: the stored JSON document,
// its defaults, new entries and the edits of the list. Keys the view does
// not know are carried along untouched, so a newer list survives an edit here.
import { t } from '../../messages';

export type DeviceKind = 'projector' | 'pc' | 'artnet';

export const DEVICE_KINDS: readonly DeviceKind[] = ['projector', 'pc', 'artnet'];

/** One device; every field is the text as typed, except `enabled`. */
export interface DeviceEntry {
  id: string;
  type: DeviceKind | string;
  name: string;
  zone: string;
  host: string;
  delaySec: string;
  enabled: boolean;
  port?: string;
  password?: string;
  mac?: string;
  broadcast?: string;
  universe?: string;
  openScene?: string;
  closeScene?: string;
  [key: string]: unknown;
}

export interface ExhibitDocument {
  version: number;
  devices: DeviceEntry[];
  pollSec: number;
  lampWarnHours: number;
  [key: string]: unknown;
}

export function defaultDocument(): ExhibitDocument {
  return { version: 1, devices: [], pollSec: 30, lampWarnHours: 0 };
}

/** The shown name of a kind; a kind this view does not know is shown as stored. */
export function kindName(kind: DeviceKind | string): string {
  return (DEVICE_KINDS as readonly string[]).includes(kind) ? t(`exhibit.kind.${kind as DeviceKind}`) : kind;
}

const ID_CHARS = '0123456789abcdefghijklmnopqrstuvwxyz';

/** 8 characters of 0-9 and a-z; `random` gives numbers in [0, 1). */
export function newDeviceId(random: () => number = Math.random): string {
  let id = '';
  for (let i = 0; i < 8; i++) id += ID_CHARS[Math.floor(random() * ID_CHARS.length) % ID_CHARS.length];
  return id;
}

/** A new entry of a kind, named after the number of entries of that kind already listed. */
export function newDevice(kind: DeviceKind, devices: readonly DeviceEntry[], random: () => number = Math.random): DeviceEntry {
  const n = devices.filter((d) => d.type === kind).length + 1;
  const base = {
    id: newDeviceId(random),
    type: kind,
    name: `${kindName(kind)} ${n}`,
    zone: '',
    host: kind === 'artnet' ? '255.255.255.255' : '',
    delaySec: kind === 'pc' ? '30' : '2',
    enabled: true,
  };
  if (kind === 'projector') return { ...base, port: '', password: '' };
  if (kind === 'pc') return { ...base, mac: '', broadcast: '', port: '' };
  return { ...base, universe: '0', openScene: '1-12:255', closeScene: '1-12:0' };
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export type LoadResult = { ok: true; doc: ExhibitDocument } | { ok: false; error: string };

/**
 * The document of the stored text: null or empty gives the defaults; the
 * stored keys lie over the defaults; `devices` that is not an array gives an
 * empty list. Entries that are not objects cannot be shown and are dropped;
 * an entry without a text id gets one, since statuses are kept by id.
 */
export function parseDocument(text: string | null, random: () => number = Math.random): LoadResult {
  if (text === null || text === '') return { ok: true, doc: defaultDocument() };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    return { ok: false, error: t('exhibit.loadFailed', e instanceof Error ? e.message : String(e)) };
  }
  const doc: ExhibitDocument = { ...defaultDocument(), ...(isObject(value) ? value : {}) };
  const list = Array.isArray(doc.devices) ? doc.devices : [];
  const seen = new Set<string>();
  doc.devices = list.filter(isObject).map((d) => {
    let id = typeof d.id === 'string' && d.id !== '' && !seen.has(d.id) ? d.id : newDeviceId(random);
    while (seen.has(id)) id = newDeviceId(random);
    seen.add(id);
    return { ...d, id } as DeviceEntry;
  });
  return { ok: true, doc };
}

/** The stored text: two-space indentation, version 1. */
export function serializeDocument(doc: ExhibitDocument): string {
  return JSON.stringify({ ...doc, version: 1 }, null, 2);
}

/** `pollSec` as typed: the number, or 30 when it is not a number or 0. */
export function pollSecInput(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) || n === 0 ? 30 : n;
}

/** `lampWarnHours` as typed: the number, or 0. */
export function lampWarnInput(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
}

/** Seconds between automatic status checks: at least 10, 30 when unset. */
export function pollIntervalMs(pollSec: unknown): number {
  const n = typeof pollSec === 'number' ? pollSec : Number(pollSec);
  const sec = !Number.isFinite(n) || n === 0 ? 30 : Math.max(10, n);
  return sec * 1000;
}

export function moveDevice(devices: readonly DeviceEntry[], id: string, delta: -1 | 1): DeviceEntry[] {
  const i = devices.findIndex((d) => d.id === id);
  const j = i + delta;
  if (i < 0 || j < 0 || j >= devices.length) return [...devices];
  const out = [...devices];
  [out[i], out[j]] = [out[j], out[i]];
  return out;
}

export function updateDevice(devices: readonly DeviceEntry[], id: string, patch: Partial<DeviceEntry>): DeviceEntry[] {
  return devices.map((d) => (d.id === id ? { ...d, ...patch } : d));
}

export function removeDevice(devices: readonly DeviceEntry[], id: string): DeviceEntry[] {
  return devices.filter((d) => d.id !== id);
}
