// The communication settings as the dialog edits them: the link and
// publishing records of the configs store, their defaults, the checks a save
// must pass, and the one body the save posts. The port settings are checked
// by the very rules the server refuses them with (same ranges, same reading
// of numbers and texts, same field path), so the page refuses exactly what
// the server would and names the field the same way.

export type Rec = Record<string, unknown>;

export const COLLECTION = ['tcp', 'rtu', 'bacnet_ip', 'restapi', 'lonworks'] as const;
export const PUBLISHING = ['gateway', 'bacnet_modbus_bridge', 'bacnet_server', 'opcua_server', 'mqtt'] as const;
export type CollectionId = (typeof COLLECTION)[number];
export type PublishingId = (typeof PUBLISHING)[number];
export type ProtocolId = CollectionId | PublishingId;
export type PageId = 'overview' | ProtocolId | 'plugins';

/** The configs key each protocol page edits. */
export const RECORD_KEY: Readonly<Record<ProtocolId, string>> = {
  tcp: 'tcpConfig',
  rtu: 'rtuConfig',
  bacnet_ip: 'bacnetIpConfig',
  restapi: 'restapiConfig',
  lonworks: 'lonworksConfig',
  gateway: 'modbusSlaveConfig',
  bacnet_modbus_bridge: 'bacnetModbusBridge',
  bacnet_server: 'bacnetServerConfig',
  opcua_server: 'opcUaServerConfig',
  mqtt: 'mqttConfig',
};

/** Protocols a plug-in of the catalogue provides; hidden while that plug-in is not installed. */
export const PLUGIN_OF: Partial<Record<ProtocolId, string>> = { lonworks: 'lonworks' };

export interface Plugin {
  id: string;
  name: string;
  installed: boolean;
  coming_soon: boolean;
  desc?: string;
}

/** What the dialog edits: everything one save posts. */
export interface CommState {
  uiCommType: string;
  enabled: string[];
  tcp: Rec[];
  rtu: Rec[];
  bacnet: Rec[];
  mstp: unknown;
  rest: Rec[];
  lonworks: Rec[];
  gateway: Rec;
  bridge: Rec | null;
  bacnetServer: Rec;
  opcua: Rec;
  mqtt: Rec;
}

const isObj = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
const listOf = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isObj).map((e) => ({ ...e })) : isObj(v) ? [{ ...v }] : []);

export const GATEWAY_DEFAULT: Rec = { enabled: false, port: 502, autoMapping: true, mappings: [] };
export const BRIDGE_DEFAULT: Rec = { enabled: false, port: 5020, localIp: '', pollMs: 5000, mappings: [] };
export const BACNET_SERVER_DEFAULT: Rec = { enabled: false, deviceId: 12345, deviceName: 'Ombrel BACnet Server', port: 47808, networkId: 1 };
export const OPCUA_DEFAULT: Rec = { enabled: false, endpointUrl: 'opc.tcp://127.0.0.1:4840', securityNone: true, securityBasic256: true };
export const MQTT_DEFAULT: Rec = { enabled: false, brokerUrl: '', port: 1883, clientId: '', topic: '', qos: 1, keepAlive: 60, username: '' };

/** The enabled collection types of a stored `commType` (a list, or one name, or a comma list). */
export function enabledTypes(commType: unknown): string[] {
  const raw = Array.isArray(commType) ? commType : typeof commType === 'string' ? commType.split(',') : [];
  const out: string[] = [];
  for (const v of raw) {
    const s = String(v).trim();
    if ((COLLECTION as readonly string[]).includes(s) && !out.includes(s)) out.push(s);
  }
  return out;
}

/** The dialog's state from GET /api/configs `data`. */
export function stateFromConfigs(data: Rec): CommState {
  const ui = typeof data.ui_commType === 'string' && data.ui_commType ? data.ui_commType : 'tcp';
  const mqtt = { ...MQTT_DEFAULT, ...(isObj(data.mqttConfig) ? data.mqttConfig : {}) };
  // The engine's own name of the broker address is read too.
  if (!mqtt.brokerUrl && typeof mqtt.broker_url === 'string') mqtt.brokerUrl = mqtt.broker_url;
  delete mqtt.broker_url;
  delete mqtt.password;
  return {
    uiCommType: ui,
    enabled: enabledTypes(data.commType),
    tcp: listOf(data.tcpConfig),
    rtu: listOf(data.rtuConfig),
    bacnet: listOf(data.bacnetIpConfig),
    mstp: data.bacnetMstpConfig ?? [],
    rest: listOf(data.restapiConfig),
    lonworks: listOf(data.lonworksConfig),
    gateway: { ...GATEWAY_DEFAULT, ...(isObj(data.modbusSlaveConfig) ? data.modbusSlaveConfig : {}) },
    bridge: isObj(data.bacnetModbusBridge) ? { ...BRIDGE_DEFAULT, ...data.bacnetModbusBridge } : null,
    bacnetServer: { ...BACNET_SERVER_DEFAULT, ...(isObj(data.bacnetServerConfig) ? data.bacnetServerConfig : {}) },
    opcua: { ...OPCUA_DEFAULT, ...(isObj(data.opcUaServerConfig) ? data.opcUaServerConfig : {}) },
    mqtt,
  };
}

// ---------------------------------------------------------------- new links

const str = (v: unknown): string => (v === undefined || v === null ? '' : String(v));

/** The address of a new TCP link: .200 first, then .101, .102 and onward (never .201). */
export function nextTcpIp(links: readonly Rec[]): string {
  const used = new Set(links.flatMap((l) => str(l.ip).split(',').map((s) => s.trim())));
  if (!used.has('192.168.1.200')) return '192.168.1.200';
  for (let n = 101; n < 255; n++) if (n !== 200 && !used.has(`192.168.1.${n}`)) return `192.168.1.${n}`;
  return '192.168.1.200';
}

export function newTcp(links: readonly Rec[]): Rec {
  return { ip: nextTcpIp(links), port: '502', slaveId: '1', interval: '2000', timeout: '1000', retryCount: '2', frameDelay: '50' };
}

/** COM1..COM8, the first not in use; else COM<count + 1>. */
export function nextRtuPort(links: readonly Rec[]): string {
  const used = new Set(links.map((l) => str(l.port).trim().toUpperCase()));
  for (let n = 1; n <= 8; n++) if (!used.has(`COM${n}`)) return `COM${n}`;
  return `COM${links.length + 1}`;
}

export function newRtu(links: readonly Rec[]): Rec {
  return {
    port: nextRtuPort(links),
    baudRate: '9600',
    dataBits: '8',
    stopBits: '1',
    parity: 'none',
    slaveId: '1',
    interval: '2000',
    timeout: '1000',
    retryCount: '2',
    frameDelay: '50',
  };
}

export const newBacnetStart = (localIp: string): Rec => ({ ip: '', port: '47808', localIp });
export const newBacnetDevice = (ip: string): Rec => ({ ip, port: '47808', deviceId: '', networkNumber: '0', macAddress: '', isEndpoint: true });
export const newRest = (): Rec => ({ endpointUrl: '', param: '/modbus/tags', writeParam: '/modbus/write', targetIp: '', slaveId: '1', interval: '2000', token: 'Bearer ' });
export const newLonworks = (): Rec => ({ ip: '192.168.1.10', port: '1628', nodeId: '1', interval: '2000' });

export const RTU_PORTS = Array.from({ length: 16 }, (_, i) => `COM${i + 1}`);
export const BAUD_RATES = ['9600', '19200', '38400', '57600', '76800', '115200'];

/** BACnet entries: start points (no device id key) and device entries. */
export const isDevice = (e: Rec): boolean => 'deviceId' in e;

// ------------------------------------------------------- port setting rules

type Kind = 'whole' | 'dataBits' | 'stopBits' | 'parity' | 'text';
interface Field {
  name: string;
  kind: Kind;
  min?: bigint;
  max?: bigint;
}

const MAX_TIMEOUT = 600_000n;
const MAX_RETRIES = 100n;
const MAX_FRAME_DELAY = 60_000n;

// A serial line's unit ids are 1 to 247; a TCP link may address 0 to 255.
export const RTU_FIELDS: readonly Field[] = [
  { name: 'baudRate', kind: 'whole', min: 1n, max: 4_000_000n },
  { name: 'slaveId', kind: 'whole', min: 1n, max: 247n },
  { name: 'dataBits', kind: 'dataBits' },
  { name: 'stopBits', kind: 'stopBits' },
  { name: 'parity', kind: 'parity' },
  { name: 'timeout', kind: 'whole', min: 1n, max: MAX_TIMEOUT },
  { name: 'retryCount', kind: 'whole', min: 0n, max: MAX_RETRIES },
  { name: 'frameDelay', kind: 'whole', min: 0n, max: MAX_FRAME_DELAY },
];
export const TCP_FIELDS: readonly Field[] = [
  { name: 'ip', kind: 'text' },
  { name: 'port', kind: 'whole', min: 1n, max: 65535n },
  { name: 'slaveId', kind: 'whole', min: 0n, max: 255n },
  { name: 'interval', kind: 'whole', min: 0n, max: 3_600_000n },
  { name: 'timeout', kind: 'whole', min: 1n, max: MAX_TIMEOUT },
  { name: 'retryCount', kind: 'whole', min: 0n, max: MAX_RETRIES },
  { name: 'frameDelay', kind: 'whole', min: 0n, max: MAX_FRAME_DELAY },
];

/**
 * Why a field is refused. `range` and `unreadable` carry the server's own
 * wording in `text`; the others are the page's own checks.
 */
export type Verdict =
  | { kind: 'range'; min: string; max: string; text: string }
  | { kind: 'unreadable'; text: string }
  | { kind: 'type'; text: string }
  | { kind: 'required' }
  | { kind: 'duplicate' }
  | { kind: 'minInterval' }
  | { kind: 'token' };

/** Field path (as the server names it: "tcpConfig[0].port") -> verdict. */
export type FieldErrors = Record<string, Verdict>;

/** A number as the server's JSON reader gives it back as text (integers whole, others in plain decimals). */
function numberText(v: number): string {
  return v.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 });
}

/** Mirror of the server's reading of one setting: none when the engine can use it. */
export function settingVerdict(where: string, value: unknown, field: Field): Verdict | null {
  if (value === undefined || value === null) return null;
  let raw: string;
  if (typeof value === 'number') raw = numberText(value);
  else if (typeof value === 'string') raw = value;
  else return { kind: 'type', text: `${where} must be a number or a text` };
  const text = raw.replace(/^[ \t\n\r\f\v]+|[ \t\n\r\f\v]+$/g, '');
  if (text === '') return null;
  const unreadable = (): Verdict => ({ kind: 'unreadable', text: `${where} cannot be read: "${raw}"` });
  switch (field.kind) {
    case 'whole': {
      const digits = text.startsWith('+') ? text.slice(1) : text;
      if (!/^[0-9]+$/.test(digits)) return unreadable();
      const n = BigInt(digits);
      if (n < field.min! || n > field.max! || n > 0xffff_ffff_ffff_ffffn)
        return { kind: 'range', min: String(field.min), max: String(field.max), text: `${where} must be ${field.min} to ${field.max}: "${raw}"` };
      return null;
    }
    case 'dataBits':
      return ['5', '6', '7', '8'].includes(text) ? null : unreadable();
    case 'stopBits':
      return text === '1' || text === '2' ? null : unreadable();
    case 'parity':
      return ['none', 'odd', 'even'].includes(text.toLowerCase()) ? null : unreadable();
    case 'text':
      return null;
  }
}

/**
 * The server's check of a posted port settings value, on the page: the
 * first refusal in the server's order (element by element, field by field),
 * or none. Used to prove the two agree.
 */
export function firstPortRefusal(key: string, value: unknown): Verdict | null {
  const fields = key === 'rtuConfig' ? RTU_FIELDS : key === 'tcpConfig' ? TCP_FIELDS : null;
  if (!fields || typeof value !== 'object' || value === null) return null;
  const list = Array.isArray(value);
  const elements: unknown[] = list ? value : [value];
  for (let i = 0; i < elements.length; i++) {
    const e = elements[i];
    if (!isObj(e)) continue;
    for (const f of fields) {
      const where = list ? `${key}[${i}].${f.name}` : `${key}.${f.name}`;
      const v = settingVerdict(where, e[f.name], f);
      if (v) return v;
    }
  }
  return null;
}

function portErrors(key: string, links: readonly Rec[], fields: readonly Field[], out: FieldErrors): void {
  links.forEach((e, i) => {
    for (const f of fields) {
      const where = `${key}[${i}].${f.name}`;
      const v = settingVerdict(where, e[f.name], f);
      if (v) out[where] = v;
    }
  });
}

/** A whole number from min to max (page rule of the publishing records, which are stored as JSON numbers). */
function wholeIn(out: FieldErrors, where: string, value: unknown, min: number, max: number): void {
  const text = str(value).trim();
  const ok = /^[0-9]+$/.test(text) && Number(text) >= min && Number(text) <= max;
  if (!ok) out[where] = { kind: 'range', min: String(min), max: String(max), text: `${where} must be ${min} to ${max}: "${str(value)}"` };
}

/** Token text split into its scheme ("Bearer ", or none) and its value. */
export function splitToken(token: unknown): { scheme: string; value: string } {
  const t = str(token);
  const m = /^(Bearer |Basic |Token )/i.exec(t);
  return m ? { scheme: t.slice(0, m[0].length), value: t.slice(m[0].length) } : { scheme: '', value: t };
}

/**
 * A REST endpoint with another address: a stored token belongs to the
 * address it was given for, so the endpoint asks for its token again.
 */
export function withEndpointUrl(link: Rec, url: string): Rec {
  if (url === str(link.endpointUrl)) return link;
  const out: Rec = { ...link, endpointUrl: url, tokenSet: false };
  delete out.tokenId;
  return out;
}

export interface Check {
  fields: FieldErrors;
  /** Page-level refusals, as message keys. */
  messages: string[];
}

/**
 * Everything a save would be refused for. Every page is checked, not only
 * the one shown: a field the server refuses on another page would refuse
 * the whole save.
 */
export function checkState(s: CommState): Check {
  const fields: FieldErrors = {};
  const messages: string[] = [];
  portErrors('tcpConfig', s.tcp, TCP_FIELDS, fields);
  portErrors('rtuConfig', s.rtu, RTU_FIELDS, fields);

  const firstIps = s.tcp.map((l) => str(l.ip).trim());
  const dupIp = firstIps.map((ip, i) => ip !== '' && firstIps.indexOf(ip) !== i);
  if (dupIp.some(Boolean)) {
    messages.push('comm.err.dupIp');
    firstIps.forEach((ip, i) => {
      if (firstIps.filter((x) => x === ip).length > 1) fields[`tcpConfig[${i}].ip`] ??= { kind: 'duplicate' };
    });
  }
  if (s.tcp.length > 0 && !fields['tcpConfig[0].interval']) {
    const iv = str(s.tcp[0].interval).trim();
    if (iv !== '' && Number(iv) < 100) {
      fields['tcpConfig[0].interval'] = { kind: 'minInterval' };
      messages.push('comm.err.minInterval');
    }
  }
  const ports = s.rtu.map((l) => str(l.port).trim().toUpperCase());
  if (ports.some((p, i) => ports.indexOf(p) !== i)) {
    messages.push('comm.err.dupCom');
    ports.forEach((p, i) => {
      if (ports.filter((x) => x === p).length > 1) fields[`rtuConfig[${i}].port`] ??= { kind: 'duplicate' };
    });
  }
  const starts = s.bacnet.map((e, i) => ({ e, i })).filter((x) => !isDevice(x.e));
  const startIps = starts.map((x) => str(x.e.ip).trim());
  for (const [k, { e, i }] of starts.entries()) {
    if (str(e.ip).trim() === '') fields[`bacnetIpConfig[${i}].ip`] = { kind: 'required' };
    else if (startIps.indexOf(startIps[k]) !== k) fields[`bacnetIpConfig[${i}].ip`] = { kind: 'duplicate' };
    if (str(e.port).trim() === '') fields[`bacnetIpConfig[${i}].port`] = { kind: 'required' };
    else wholeIn(fields, `bacnetIpConfig[${i}].port`, e.port, 1, 65535);
  }
  s.rest.forEach((e, i) => {
    if (splitToken(e.token).value.trim() === '' && e.tokenSet !== true) fields[`restapiConfig[${i}].token`] = { kind: 'token' };
  });
  if (s.rest.some((_, i) => fields[`restapiConfig[${i}].token`])) messages.push('comm.err.token');

  wholeIn(fields, 'modbusSlaveConfig.port', s.gateway.port, 1, 65535);
  if (s.bridge) {
    wholeIn(fields, 'bacnetModbusBridge.port', s.bridge.port, 1, 65535);
    wholeIn(fields, 'bacnetModbusBridge.pollMs', s.bridge.pollMs, 0, 86_400_000);
    const rows = Array.isArray(s.bridge.mappings) ? (s.bridge.mappings as Rec[]) : [];
    rows.forEach((r, i) => {
      wholeIn(fields, `bacnetModbusBridge.mappings[${i}].instance`, r.instance, 0, 4_194_303);
      wholeIn(fields, `bacnetModbusBridge.mappings[${i}].fc`, r.fc, 1, 4);
      wholeIn(fields, `bacnetModbusBridge.mappings[${i}].address`, r.address, 0, 2_147_483_647);
      wholeIn(fields, `bacnetModbusBridge.mappings[${i}].priority`, r.priority, 1, 16);
    });
  }
  wholeIn(fields, 'bacnetServerConfig.deviceId', s.bacnetServer.deviceId, 0, 4_194_302);
  wholeIn(fields, 'bacnetServerConfig.port', s.bacnetServer.port, 1, 65535);
  wholeIn(fields, 'bacnetServerConfig.networkId', s.bacnetServer.networkId, 0, 65535);
  wholeIn(fields, 'mqttConfig.port', s.mqtt.port, 1, 65535);
  wholeIn(fields, 'mqttConfig.qos', s.mqtt.qos, 0, 2);
  wholeIn(fields, 'mqttConfig.keepAlive', s.mqtt.keepAlive, 0, 65535);
  return { fields, messages };
}

/** The field a server refusal names ("tcpConfig[0].port must be 1 to 65535: ...") with its verdict. */
export function refusalField(message: string): { path: string; verdict: Verdict } | null {
  const m = /^([A-Za-z_]+(?:\[\d+\])?\.[A-Za-z_]+) (must be (\d+) to (\d+): |cannot be read: |must be a number or a text$)/.exec(message);
  if (!m) return null;
  if (m[3] !== undefined) return { path: m[1], verdict: { kind: 'range', min: m[3], max: m[4], text: message } };
  if (m[2].startsWith('cannot')) return { path: m[1], verdict: { kind: 'unreadable', text: message } };
  return { path: m[1], verdict: { kind: 'type', text: message } };
}

/** The page a field path belongs to. */
export function pageOfPath(path: string): ProtocolId | null {
  const key = path.split(/[[.]/)[0];
  const hit = (Object.entries(RECORD_KEY) as Array<[ProtocolId, string]>).find(([, k]) => k === key);
  return hit ? hit[0] : null;
}

// ------------------------------------------------------------------- saving

const toNumber = (v: unknown, fallback: number): number => {
  const n = Number(str(v).trim());
  return str(v).trim() !== '' && Number.isFinite(n) ? n : fallback;
};

/** The publishing record with its numbers as numbers, as the engines read them. */
function numbers(r: Rec, keys: readonly string[], defaults: Rec): Rec {
  const out = { ...r };
  for (const k of keys) out[k] = toNumber(r[k], Number(defaults[k]));
  return out;
}

export function bridgeForSave(b: Rec): Rec {
  const out = numbers(b, ['port', 'pollMs'], BRIDGE_DEFAULT);
  out.mappings = (Array.isArray(b.mappings) ? (b.mappings as Rec[]) : []).map((r) => ({
    ...r,
    instance: toNumber(r.instance, 0),
    fc: toNumber(r.fc, 3),
    address: toNumber(r.address, 0),
    scale: toNumber(r.scale, 1),
    priority: toNumber(r.priority, 16),
    writable: r.writable === true,
  }));
  return out;
}

/**
 * The one body of a save. The MQTT password is sent only when a new one was
 * typed: without it the server keeps the stored one.
 */
export function saveBody(s: CommState, newMqttPassword: string | null): Rec {
  const enabled = s.enabled.filter((t) => (COLLECTION as readonly string[]).includes(t));
  const mqtt: Rec = numbers(s.mqtt, ['port', 'qos', 'keepAlive'], MQTT_DEFAULT);
  delete mqtt.passwordSet;
  // The engine reads "broker_url" (and "brokerUrl"); one name is stored.
  if (newMqttPassword !== null) mqtt.password = newMqttPassword;
  const body: Rec = {
    ui_commType: s.uiCommType,
    // The engines read commType as one text ("restapi", "bacnet_ip"): a single
    // type is stored as that text, several as their list.
    commType: enabled.length > 1 ? enabled : (enabled[0] ?? s.uiCommType),
    tcpConfig: s.tcp,
    rtuConfig: s.rtu,
    bacnetIpConfig: s.bacnet,
    bacnetMstpConfig: s.mstp,
    restapiConfig: s.rest,
    lonworksConfig: s.lonworks,
    mqttConfig: mqtt,
    bacnetServerConfig: numbers(s.bacnetServer, ['deviceId', 'port', 'networkId'], BACNET_SERVER_DEFAULT),
    opcUaServerConfig: s.opcua,
    modbusSlaveConfig: { ...s.gateway, port: toNumber(s.gateway.port, 502) },
  };
  if (s.bridge) body.bacnetModbusBridge = bridgeForSave(s.bridge);
  return body;
}

/** What closing without saving would lose: the links, the protocol or the enabled types. */
export function hasChanges(opened: CommState, now: CommState): boolean {
  const pick = (s: CommState) => JSON.stringify([s.uiCommType, [...s.enabled].sort(), s.tcp, s.rtu, s.bacnet, s.rest, s.lonworks]);
  return pick(opened) !== pick(now);
}

// ------------------------------------------------------------ link testing

/** What a connection test posts for one link (an address with a standby keeps its primary). */
export function testBody(type: ProtocolId, link: Rec): Rec {
  const body: Rec = { type, ...link };
  if (type === 'tcp') body.ip = str(link.ip).split(',')[0].trim();
  return body;
}

export type TestOutcome = { ok: true; key: 'comm.test.ok' | 'comm.test.pingOk' } | { ok: false; key: 'comm.test.timeout' | 'comm.test.failed'; detail: string };

export function testOutcome(type: ProtocolId, reply: { status?: unknown; success?: unknown; message?: unknown }): TestOutcome {
  const ok = reply.status === 'success' || reply.success === true;
  if (ok) return { ok: true, key: type === 'restapi' ? 'comm.test.pingOk' : 'comm.test.ok' };
  const detail = str(reply.message);
  return detail.includes('Timeout or Refused') ? { ok: false, key: 'comm.test.timeout', detail } : { ok: false, key: 'comm.test.failed', detail };
}

/** How a link is named in the test log: its address, or its port. */
export function linkLabel(type: ProtocolId, link: Rec): string {
  if (type === 'rtu') return str(link.port);
  if (type === 'restapi') return str(link.endpointUrl);
  return str(link.ip) || str(link.port);
}

// ---------------------------------------------------------------- Who-Is

export interface FoundDevice {
  deviceId?: unknown;
  instance?: unknown;
  networkNumber?: unknown;
  network?: unknown;
  macAddress?: unknown;
  mac?: unknown;
  address?: unknown;
}

/**
 * Adds the chosen Who-Is answers not yet registered (same device id) as
 * device entries; the count added and whether some were there already.
 */
export function registerFound(entries: readonly Rec[], found: readonly FoundDevice[]): { entries: Rec[]; added: number; skipped: number } {
  const start = entries.find((e) => !isDevice(e) && str(e.ip).trim() !== '');
  const ip = start ? str(start.ip) : '192.168.1.88';
  const port = start ? str(start.port) || '47808' : '47808';
  const out = entries.map((e) => ({ ...e }));
  let added = 0;
  let skipped = 0;
  for (const d of found) {
    const id = str(d.deviceId ?? d.instance).replace(/\D/g, '');
    if (out.some((e) => isDevice(e) && str(e.deviceId) === id)) {
      skipped++;
      continue;
    }
    let net = str(d.networkNumber ?? d.network ?? '0') || '0';
    let mac = str(d.macAddress ?? d.mac ?? '');
    const split = /^(\d+):(.+)$/.exec(mac);
    if (split) {
      net = split[1];
      mac = split[2];
    }
    out.push({ ip, port, deviceId: id, networkNumber: net, macAddress: mac, isEndpoint: true });
    added++;
  }
  return { entries: out, added, skipped };
}

// ---------------------------------------------------------------- bridge

export const OBJECT_TYPES = ['AI', 'AO', 'AV', 'BI', 'BO', 'BV'];
export const BRIDGE_TYPES = ['Int16', 'Uint16', 'Int32', 'Uint32', 'Float32'];

const OBJECT_NUMBER: Record<string, number> = { AI: 0, AO: 1, AV: 2, AD: 2, BI: 3, DI: 3, BO: 4, DO: 4, BV: 5, BD: 5 };
export const objectTypeNumber = (t: unknown): number => OBJECT_NUMBER[str(t).trim().toUpperCase()] ?? 0;
export const bridgePointKey = (r: Rec): string => `${str(r.deviceId)}:${objectTypeNumber(r.objectType)}:${str(r.instance)}`;

export function newBridgeRow(now: number, random: () => number = Math.random): Rec {
  let tail = '';
  for (let i = 0; i < 5; i++) tail += Math.floor(random() * 36).toString(36);
  return { id: `${now}-${tail}`, deviceId: '', objectType: 'AI', instance: 1, fc: 3, address: 40001, dataType: 'Int16', scale: 1, writable: false, priority: 16, byteOrder: 'ABCD' };
}

export interface BridgeValue {
  deviceId: unknown;
  objectType: unknown;
  instance: unknown;
  value: unknown;
  quality: unknown;
}

/** Live values by point key. */
export function bridgeValueMap(values: readonly BridgeValue[]): Map<string, BridgeValue> {
  return new Map(values.map((v) => [`${str(v.deviceId)}:${str(v.objectType)}:${str(v.instance)}`, v]));
}

/** A row's current value: none ("미수신"), the value, and whether it is stale. */
export function bridgeValueText(row: Rec, v: BridgeValue | undefined): { text: string | null; stale: boolean } {
  if (!v || v.value === undefined || v.value === null || v.quality === 'none') return { text: null, stale: false };
  const digital = objectTypeNumber(row.objectType) >= 3 || Number(row.fc) === 1 || Number(row.fc) === 2;
  const n = Number(v.value);
  let text: string;
  if (typeof v.value === 'boolean') text = v.value ? '1' : '0';
  else if (digital) text = n ? '1' : '0';
  else if (Number.isFinite(n)) text = Math.abs(n) >= 100 ? n.toFixed(1) : n.toFixed(2);
  else text = str(v.value);
  return { text, stale: v.quality === 'stale' };
}

export const is32Bit = (t: unknown): boolean => ['Int32', 'Uint32', 'Float32'].includes(str(t));

// ------------------------------------------------------------ gateway, MQTT

export const GATEWAY_TYPES = ['Coil', 'Discrete Input', 'Holding Register', 'Input Register'];
export const gatewayDataTypes = (modbusType: string): string[] =>
  modbusType === 'Coil' || modbusType === 'Discrete Input' ? ['Boolean'] : ['Int16', 'Uint16', 'Int32', 'Uint32', 'Float32'];

export function newGatewayRow(now: number): Rec {
  return { id: now, tagKey: '', modbusType: 'Holding Register', address: 40001, dataType: 'Uint16' };
}

/** "ombrel-client-" and eight random hexadecimal digits. */
export function mqttClientId(random: () => number = Math.random): string {
  let hex = '';
  for (let i = 0; i < 8; i++) hex += Math.floor(random() * 16).toString(16);
  return `ombrel-client-${hex}`;
}

// ---------------------------------------------------------- recent values

export const RECENT_KEYS = { ip: 'scada_recent_ips', port: 'scada_recent_ports', url: 'scada_recent_urls', param: 'scada_recent_params' } as const;

/** The list with the values put first, without repeats or blanks, at most 10. */
export function remember(list: readonly string[], values: readonly string[]): string[] {
  const out: string[] = [];
  for (const v of [...values, ...list]) {
    const t = v.trim();
    if (t && !out.includes(t)) out.push(t);
  }
  return out.slice(0, 10);
}

/** The list without one value (its delete button). */
export function forget(list: readonly string[], value: string): string[] {
  return list.filter((v) => v !== value);
}
