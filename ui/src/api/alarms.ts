// The active-alarm streams: server-sent events with the session header,
// else the WebSocket.
import { call, openEventStream, openSocket, request, type Envelope } from './client';

export const ALARM_SSE_PATH = '/sse/alarms';
export const ALARM_WS_PATH = '/ws/alarms';

export function openAlarmEvents(onOpen: () => void, onData: (data: string) => void, signal: AbortSignal): Promise<void> {
  return openEventStream(ALARM_SSE_PATH, onOpen, onData, signal, 2500);
}

export function openAlarmSocket(): WebSocket {
  return openSocket(ALARM_WS_PATH);
}

/** The live tag snapshots (tag id -> value) of the server's cache. */
export function openTagEvents(onOpen: () => void, onData: (data: string) => void, signal: AbortSignal): Promise<void> {
  return openEventStream('/sse/tags', onOpen, onData, signal, 5000);
}

/** Acknowledges an active alarm (its rule id) on the server, which sends the mark to every client. */
export function postAlarmAck(id: string): Promise<Envelope> {
  return call('POST', '/alarms/ack', { body: { id } });
}

/** Acknowledges every active alarm and every stored alarm row. */
export function postAlarmAckAll(): Promise<Envelope> {
  return call('POST', '/alarms/ack-all', { body: {} });
}

/** The current project's alarm rules as the server reads them (for windows without the desktop program's files). */
export async function getAlarmRules(): Promise<unknown[]> {
  const r = await call<Envelope & { rules?: unknown }>('GET', '/alarm-rules');
  return Array.isArray(r.rules) ? r.rules : [];
}

/** Replaces the current project's alarm rules; the server refuses a malformed set whole. */
export function putAlarmRules(rules: readonly unknown[]): Promise<Envelope> {
  return call('PUT', '/alarm-rules', { body: rules, timeoutMs: 10000 });
}

/** POST /api/vacuum-db: the answer as it came (the view tells success by its status). */
export async function vacuumDb(): Promise<Envelope | null> {
  const r = await request<Envelope>('POST', '/vacuum-db', { body: {}, timeoutMs: 600000 });
  return r.body;
}
