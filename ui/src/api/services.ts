// The LAN web server, the mobile link server, the field links' request
// counters and the edge relay.
import { request, type ApiReply, type Envelope } from './client';
import type { TagRecord } from './tags';

export interface ServerStatus {
  running: boolean;
  port: number | null;
  allowControl: boolean;
  host: string | null;
  /** Fields of the mobile server's status that only some servers answer. */
  extra: Record<string, unknown>;
}

function statusOf(r: ApiReply<Envelope | null>): ServerStatus | null {
  const b = r.body;
  if (r.status !== 200 || !b || typeof b !== 'object' || b.status !== 'success') return null;
  return {
    running: b.isRunning === true,
    port: typeof b.port === 'number' ? b.port : null,
    allowControl: b.allowControl === true,
    host: typeof b.host === 'string' ? b.host : null,
    extra: b,
  };
}

/** The server's status; null when the server gave no usable answer. */
export async function webServerStatus(): Promise<ServerStatus | null> {
  return statusOf(await request<Envelope | null>('GET', '/web-server/status', { timeoutMs: 5000 }));
}

export async function mobileServerStatus(timeoutMs = 5000): Promise<ServerStatus | null> {
  return statusOf(await request<Envelope | null>('GET', '/mobile-server/status', { timeoutMs }));
}

/** A start or stop: the HTTP status and the envelope (null when the answer was not JSON). */
export function webServerStart(port: number, allowControl: boolean): Promise<ApiReply<Envelope | null>> {
  return request<Envelope | null>('POST', '/web-server/start', { body: { port, allowControl }, timeoutMs: 10000 });
}

export function webServerStop(): Promise<ApiReply<Envelope | null>> {
  return request<Envelope | null>('POST', '/web-server/stop', { body: {}, timeoutMs: 10000 });
}

export function mobileServerStart(port: number, host: string): Promise<ApiReply<Envelope | null>> {
  return request<Envelope | null>('POST', '/mobile-server/start', { body: { port, host }, timeoutMs: 10000 });
}

export function mobileServerStop(): Promise<ApiReply<Envelope | null>> {
  return request<Envelope | null>('POST', '/mobile-server/stop', { body: {}, timeoutMs: 10000 });
}

/** The exposed tags of the active profile (GET /api/tags). */
export async function exposedTags(timeoutMs = 10000): Promise<Record<string, Record<string, TagRecord>>> {
  const r = await request<Record<string, Record<string, TagRecord>> | null>('GET', `/tags?_t=${Date.now()}`, { timeoutMs });
  if (r.status !== 200 || !r.body || typeof r.body !== 'object') throw new Error(`HTTP ${r.status}`);
  const b = r.body as Record<string, unknown>;
  return (b.data && typeof b.data === 'object' ? b.data : b) as Record<string, Record<string, TagRecord>>;
}

export function putTag(key: string, body: TagRecord): Promise<ApiReply<Envelope | null>> {
  return request<Envelope | null>('PUT', `/tags/${encodeURIComponent(key)}`, { body, timeoutMs: 10000 });
}

export function commStats(route: string): Promise<ApiReply<unknown>> {
  return request<unknown>('GET', route, { timeoutMs: 4000, headers: { 'Cache-Control': 'no-cache' } });
}

export function resetCommStats(route: string): Promise<ApiReply<unknown>> {
  return request<unknown>('POST', `${route}/reset`, { body: {}, timeoutMs: 5000 });
}

/** Hands one message to the backend's relay to the central service; answers and failures are the caller's to ignore. */
export function edgeForward(req: { url: string; body: Record<string, unknown>; authorization: string }): Promise<ApiReply<unknown>> {
  return request<unknown>('POST', '/edge/forward', { body: req, timeoutMs: 12000 });
}

/** A GET to the product's central service (not the backend): HTTP status and parsed body; throws when no answer came in 5 s. */
export async function centralGet(url: string): Promise<{ status: number; body: unknown }> {
  const r = await fetch(url, { signal: AbortSignal.timeout(5000), cache: 'no-store' });
  return { status: r.status, body: await r.json().catch(() => null) };
}
