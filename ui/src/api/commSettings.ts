// Routes of the communication settings: link tests and connects, the
// plug-in catalogue, the BACnet Who-Is search and the bridge's live values.
import { call, request, type Envelope } from './client';

export interface Reply extends Envelope {
  success?: boolean;
}

/** A link test: the reply as it came (a refusal is an answer, not an error). */
export async function testConnection(body: Record<string, unknown>): Promise<Reply> {
  const r = await request<Reply>('POST', '/test-connection', { body, timeoutMs: 20000 });
  return r.body ?? { status: 'error', message: `HTTP ${r.status}` };
}

export async function connectLink(body: Record<string, unknown>): Promise<Reply> {
  const r = await request<Reply>('POST', '/connect', { body, timeoutMs: 20000 });
  return r.body ?? { status: 'error', message: `HTTP ${r.status}` };
}

export interface PluginEntry {
  id: string;
  name: string;
  installed: boolean;
  coming_soon: boolean;
  desc?: string;
}

export async function getPlugins(): Promise<PluginEntry[]> {
  const r = await call<Envelope & { plugins?: PluginEntry[] }>('GET', '/plugins', { timeoutMs: 5000 });
  return Array.isArray(r.plugins) ? r.plugins : [];
}

export async function togglePlugin(id: string, installed: boolean): Promise<PluginEntry[]> {
  const r = await call<Envelope & { plugins?: PluginEntry[] }>('POST', '/plugins/toggle', { body: { id, installed }, timeoutMs: 5000 });
  return Array.isArray(r.plugins) ? r.plugins : [];
}

export async function whoisStart(body: Record<string, unknown>): Promise<void> {
  await call('POST', '/bacnet/whois/start', { body, timeoutMs: 10000 });
}

export async function whoisStop(): Promise<void> {
  await call('POST', '/bacnet/whois/stop', { timeoutMs: 5000 });
}

export async function whoisStatus(): Promise<{ devices: Array<Record<string, unknown>>; isRunning: boolean }> {
  const r = await call<Envelope & { devices?: Array<Record<string, unknown>>; isRunning?: boolean }>('GET', '/bacnet/whois/status', { timeoutMs: 5000 });
  return { devices: Array.isArray(r.devices) ? r.devices : [], isRunning: r.isRunning === true };
}

export interface BridgeValues {
  enabled: boolean;
  values: Array<{ deviceId: unknown; objectType: unknown; instance: unknown; value: unknown; quality: unknown }>;
}

export async function getBridgeValues(): Promise<BridgeValues> {
  const r = await request<Partial<BridgeValues>>('GET', '/bacnet-modbus-bridge/values', { timeoutMs: 4000 });
  if (r.status !== 200 || !r.body) throw new Error(`HTTP ${r.status}`);
  return { enabled: r.body.enabled === true, values: Array.isArray(r.body.values) ? r.body.values : [] };
}
