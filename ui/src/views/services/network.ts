// The network status tree: the links and devices of the communication
// settings of one protocol, with the engine's request counters laid over
// them. Pure; the dialog polls the statistics and draws the rows.
export { enabledTypes } from '../../live/tagValues';

export type Protocol = string;

export interface StatRow {
  key: string;
  parent?: string;
  role?: string;
  slaveId?: number;
  deviceId?: number;
  tx?: number;
  rx?: number;
  rxErrors?: number;
  writes?: number;
  writeErrors?: number;
  lastRxMs?: number;
  health?: number;
  status?: string;
}

export interface NetRow {
  key: string;
  name: string;
  /** "링크" for a link, else the unit or device number. */
  device: string;
  station: string;
  stationNo: string;
  desc: string;
  enabled: boolean;
  link: boolean;
  stats: StatRow | null;
  devices: NetRow[];
}

const text = (v: unknown, fallback = '') => (v === undefined || v === null || v === '' ? fallback : String(v));
const listOf = (v: unknown): Record<string, unknown>[] => {
  if (typeof v === 'string') {
    try {
      return listOf(JSON.parse(v));
    } catch {
      return [];
    }
  }
  if (Array.isArray(v)) return v.filter((e): e is Record<string, unknown> => !!e && typeof e === 'object');
  return v && typeof v === 'object' ? [v as Record<string, unknown>] : [];
};

export const LINK_LABEL = '링크';

function link(key: string, name: string, station: string, stationNo: string, desc: string, enabled = true): NetRow {
  return { key, name, device: LINK_LABEL, station, stationNo, desc, enabled, link: true, stats: null, devices: [] };
}

function device(key: string, name: string, id: string, desc: string, enabled = true): NetRow {
  return { key, name, device: id, station: '', stationNo: '', desc, enabled, link: false, stats: null, devices: [] };
}

function fromSettings(protocol: Protocol, configs: Record<string, unknown>): NetRow[] {
  const out: NetRow[] = [];
  if (protocol === 'tcp') {
    listOf(configs.tcpConfig).forEach((c, i) => {
      const ip = text(c.ip);
      const port = text(c.port, '502');
      const key = (ip.includes(':') ? ip : `${ip}:${port}`).toUpperCase();
      const l = link(key, text(c.name, `Modbus TCP ${i + 1}`), ip.split(',')[0], port, `TCP ${port}`, c.disabled !== true);
      const unit = text(c.slaveId);
      if (unit !== '') l.devices.push(device(`${key}/${unit}`, `Unit ${unit}`, unit, '국번', l.enabled));
      out.push(l);
    });
  } else if (protocol === 'rtu') {
    listOf(configs.rtuConfig).forEach((c, i) => {
      const port = text(c.port, 'COM1').toUpperCase();
      const l = link(port, `Modbus RTU ${i + 1}`, `${text(c.baudRate, '9600')}bps`, port, `${text(c.dataBits, '8')}-${text(c.parity, 'N')}-${text(c.stopBits, '1')}`, c.disabled !== true);
      const unit = text(c.slaveId);
      if (unit !== '') l.devices.push(device(`${port}/${unit}`, `Slave ${unit}`, unit, '국번', l.enabled));
      out.push(l);
    });
  } else if (protocol === 'bacnet_ip') {
    const all = listOf(configs.bacnetIpConfig);
    const endpoints = all.some((c) => c.isEndpoint === true) ? all.filter((c) => c.isEndpoint === true) : all;
    for (const c of endpoints) {
      const ip = text(c.ip) || text(c.routerAddress) || text(c.routerIp);
      const port = text(c.port, '47808');
      const key = `${ip}:${port}`;
      let l = out.find((r) => r.key === key);
      if (!l) {
        l = link(key, `BACnet ${ip}`, ip, port, 'BACnet/IP');
        out.push(l);
      }
      const id = text(c.deviceId);
      if (id !== '') l.devices.push(device(`${key}/${id}`, text(c.name) || text(c.label) || `Device ${id}`, id, text(c.macAddress, '-')));
    }
  }
  return out;
}

const isSerialKey = (k: string) => /^(com|\/dev\/)/i.test(k);

function hostPort(key: string): [string, string] {
  const i = key.lastIndexOf(':');
  return i > 0 ? [key.slice(0, i), key.slice(i + 1)] : [key, ''];
}

/** The rows of one protocol: the settings' links and devices, then the statistics laid over them. */
export function buildTree(protocol: Protocol, configs: Record<string, unknown>, stats: readonly StatRow[]): NetRow[] {
  const rows = fromSettings(protocol, configs);
  const find = (key: string) => {
    const up = key.toUpperCase();
    for (const l of rows) {
      if (l.key.toUpperCase() === up) return l;
      const d = l.devices.find((x) => x.key.toUpperCase() === up);
      if (d) return d;
    }
    return null;
  };
  const deviceWord = protocol === 'bacnet_ip' ? 'Device' : protocol === 'rtu' ? 'Slave' : 'Unit';
  for (const s of stats) {
    if (!s || typeof s.key !== 'string') continue;
    const serial = isSerialKey(s.key);
    if (protocol === 'rtu' ? !serial : serial) continue;
    const known = find(s.key);
    if (known) {
      known.stats = s;
      continue;
    }
    const isDevice = s.role === 'device' || (!!s.parent && s.key.includes('/'));
    if (isDevice) {
      const parentKey = s.parent || s.key.slice(0, s.key.lastIndexOf('/'));
      let parent = find(parentKey);
      if (!parent || !parent.link) {
        const [host, port] = hostPort(parentKey);
        parent = link(parentKey, parentKey, host, port, '');
        rows.push(parent);
      }
      const id = text(s.slaveId ?? s.deviceId, s.key.slice(s.key.lastIndexOf('/') + 1));
      const d = device(s.key, `${deviceWord} ${id}`, id, '');
      d.stats = s;
      parent.devices.push(d);
    } else {
      const [host, port] = hostPort(s.key);
      const l = link(s.key, s.key, host, port, '');
      l.stats = s;
      rows.push(l);
    }
  }
  if (rows.length === 0) return [{ ...link('-', '(통신 비활성화)', '', '', ''), enabled: false }];
  return rows;
}

/** Reads that were answered, in whole per cent; 0 without reads. */
export function readSuccess(reads: number, readErrors: number): number {
  if (!(reads > 0)) return 0;
  return Math.round(((reads - readErrors) / reads) * 100);
}

export type StatusWord = 'disabled' | 'good' | 'timeout' | 'stale' | 'idle';

export function statusOf(r: Pick<NetRow, 'enabled' | 'stats'>): StatusWord {
  if (!r.enabled) return 'disabled';
  const s = r.stats?.status;
  return s === 'good' || s === 'timeout' || s === 'stale' ? s : 'idle';
}

/** The age of the last answer: null for none, else [unit, amount]. */
export function lastAnswer(lastRxMs: number | undefined, now: number): null | ['now' | 's' | 'm' | 'h', number] {
  if (!lastRxMs || lastRxMs <= 0) return null;
  const d = Math.max(0, now - lastRxMs);
  if (d < 2000) return ['now', 0];
  if (d < 60_000) return ['s', Math.floor(d / 1000)];
  if (d < 3_600_000) return ['m', Math.floor(d / 60_000)];
  return ['h', Math.floor(d / 3_600_000)];
}

export function statsOf(body: unknown): StatRow[] {
  const d = body && typeof body === 'object' ? (body as { devices?: unknown }).devices : null;
  return Array.isArray(d) ? (d.filter((x) => x && typeof x === 'object' && typeof (x as StatRow).key === 'string') as StatRow[]) : [];
}

/** The statistics route of a protocol, or null when it has none. */
export function statsRoute(protocol: Protocol): string | null {
  if (protocol === 'bacnet_ip') return '/bacnet/comm-stats';
  if (protocol === 'tcp' || protocol === 'rtu') return '/modbus/comm-stats';
  return null;
}
