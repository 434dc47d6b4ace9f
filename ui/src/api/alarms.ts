// The active-alarm streams: server-sent events with the session header,
// else the WebSocket.
import { openEventStream, openSocket } from './client';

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
