// Keeps the alarm store fed from the server: the event stream when it
// answers, else the WebSocket, reconnecting after 2 s doubling up to 15 s
// (reset by every message).
import { openAlarmEvents, openAlarmSocket } from '../api/alarms';
import { parseAlarmList } from './alarmLogic';
import { useAlarmStore } from './alarmStore';

export const RETRY_FIRST_MS = 2000;
export const RETRY_MAX_MS = 15000;

export function nextRetryDelay(current: number): number {
  return Math.min(current * 2, RETRY_MAX_MS);
}

export function startAlarmStream(): () => void {
  const ctl = new AbortController();
  let delay = RETRY_FIRST_MS;
  let socket: WebSocket | null = null;
  let retry: ReturnType<typeof setTimeout> | null = null;

  const onData = (data: string) => {
    delay = RETRY_FIRST_MS;
    const list = parseAlarmList(data);
    if (list) useAlarmStore.getState().receive(list);
  };

  const schedule = () => {
    if (ctl.signal.aborted) return;
    retry = setTimeout(connect, delay);
    delay = nextRetryDelay(delay);
  };

  const useSocket = () => {
    if (ctl.signal.aborted) return;
    try {
      socket = openAlarmSocket();
    } catch {
      schedule();
      return;
    }
    socket.onmessage = (m) => onData(typeof m.data === 'string' ? m.data : '');
    socket.onclose = () => {
      socket = null;
      schedule();
    };
  };

  // Each attempt probes the event stream first: on a LAN browser the socket
  // cannot carry the session header, so the stream is the only way in.
  function connect() {
    let opened = false;
    openAlarmEvents(() => (opened = true), onData, ctl.signal)
      .then(() => (opened ? schedule() : useSocket()))
      .catch(() => {
        if (ctl.signal.aborted) return;
        if (opened) schedule();
        else useSocket();
      });
  }
  connect();

  return () => {
    ctl.abort();
    if (retry) clearTimeout(retry);
    if (socket) {
      socket.onclose = null;
      socket.close();
    }
  };
}
