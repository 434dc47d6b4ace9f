// Discovery of device points, BACnet device search and object scans, the
// native engine's pause around a serial scan, and moving tags to a channel.
import { invoke } from '../bridge';
import { call, request, type Envelope } from './client';

export interface DiscoverReply {
  ok: boolean;
  tags: unknown[];
  message: string;
}

function discoverReply(body: unknown, httpStatus: number): DiscoverReply {
  const b = (body && typeof body === 'object' ? body : {}) as Record<string, unknown>;
  const list = Array.isArray(b.tags) ? b.tags : Array.isArray(b.data) ? b.data : [];
  const ok = httpStatus < 400 && (b.status === 'success' || b.success === true);
  return { ok, tags: list, message: typeof b.message === 'string' ? b.message : ok ? '' : `HTTP ${httpStatus}` };
}

/** One read of a TCP, REST or BACnet device through the server; reads only. */
export async function discoverTags(body: Record<string, unknown>, timeoutMs: number, signal?: AbortSignal): Promise<DiscoverReply> {
  const r = await request('POST', '/discover-tags', { body, timeoutMs, signal });
  return discoverReply(r.body, r.status);
}

/** One read of a serial device through the desktop program, which borrows the port from the engine. */
export async function discoverSerial(params: Record<string, unknown>): Promise<DiscoverReply> {
  const r = await invoke<Record<string, unknown>>('modbus_rtu_discover_tags', params);
  const ok = r?.success === true;
  return { ok, tags: Array.isArray(r?.data) ? r.data : Array.isArray(r?.tags) ? r.tags : [], message: typeof r?.message === 'string' ? r.message : '' };
}

/** Whether the native engine runs now; null when the server does not say. */
export async function engineRunning(): Promise<boolean | null> {
  try {
    const r = await request<{ running?: unknown }>('GET', '/modbus/engine/status', { timeoutMs: 5000 });
    return typeof r.body?.running === 'boolean' ? r.body.running : null;
  } catch {
    return null;
  }
}

export async function stopEngine(): Promise<boolean> {
  try {
    const r = await request<{ success?: boolean }>('POST', '/modbus/engine/stop', { timeoutMs: 15000 });
    return r.status < 400 && r.body?.success !== false;
  } catch {
    return false;
  }
}

export interface ScanDeviceReply extends Envelope {
  points?: unknown[];
  networkNumber?: unknown;
  macAddress?: unknown;
}

export async function bacnetScanDevice(body: Record<string, unknown>, timeoutMs: number, signal?: AbortSignal): Promise<{ httpStatus: number; body: ScanDeviceReply | null }> {
  const r = await request<ScanDeviceReply>('POST', '/bacnet/scan-device', { body, timeoutMs, signal });
  return { httpStatus: r.status, body: r.body };
}

export async function bacnetScanStatus(): Promise<{ percent?: unknown; message?: unknown }> {
  const r = await request<{ percent?: unknown; message?: unknown }>('GET', '/bacnet/scan-status', { timeoutMs: 3000 });
  if (r.status !== 200 || !r.body) throw new Error(`HTTP ${r.status}`);
  return r.body;
}

export async function whoisStart(body: Record<string, unknown>): Promise<void> {
  await call('POST', '/bacnet/whois/start', { body, timeoutMs: 10000 });
}

export async function whoisStop(): Promise<void> {
  await call('POST', '/bacnet/whois/stop', { body: {}, timeoutMs: 10000 });
}

export interface WhoisDevice {
  instanceId?: unknown;
  ip?: unknown;
  network?: unknown;
  mac?: unknown;
  vendorId?: unknown;
  maxApdu?: unknown;
}

export async function whoisStatus(): Promise<{ devices: WhoisDevice[]; isRunning: boolean }> {
  const r = await call<Envelope & { devices?: unknown; isRunning?: unknown }>('GET', '/bacnet/whois/status', { timeoutMs: 5000 });
  return { devices: Array.isArray(r.devices) ? (r.devices as WhoisDevice[]) : [], isRunning: r.isRunning === true };
}

export interface MoveReply extends Envelope {
  plan?: unknown;
  map?: Record<string, string>;
  result?: { bound?: number; renamed?: number; merged?: number };
}

export async function movePort(body: { from: string; to: string; apply: boolean; renameIds: boolean }): Promise<MoveReply> {
  return call<MoveReply>('POST', '/tags/move-port', { body, timeoutMs: 30000 });
}
