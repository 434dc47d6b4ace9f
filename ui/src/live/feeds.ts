// The one place that starts and stops the live feeds of a window, from its
// sign-in state and route:
// - while signed in: the alarm stream, alarm acknowledgements of other
//   windows, the health probe, the "refresh-tags" listener, the signal state
//   every 2 s and the memory housekeeping;
// - in monitoring (or with live monitoring in the editor) besides: the poll
//   worker, the cache poll every 1.5 s, the server's snapshot stream and, in
//   the desktop program, its "tag-updates" event.
// The tag feeds all feed the one tag store that every view reads.
import { apiSession, backendBase } from '../api/client';
import { openTagEvents } from '../api/alarms';
import { getConfigs } from '../api/configs';
import { getTagCache } from '../api/tags';
import { isDesktop, listen } from '../bridge';
import { createStore } from 'zustand/vanilla';
import { followOtherWindowsAcks } from './alarmStore';
import { startAlarmStream } from './alarmStream';
import { pollHealth } from './health';
import { housekeep, housekeepingIntervalMs } from './housekeeping';
import { readTagMap } from './readTags';
import { useTagStore } from './tagStore';
import { MIN_POLL_MS, pollIntervalMs, type LiveUpdate } from './tagValues';

export const CACHE_POLL_MS = 1500;
export const CACHE_TIMEOUT_MS = 2000;
export const SIGNAL_MS = 2000;
export const STREAM_RETRY_MS = 3000;
export const HEALTH_MS = 10_000;

export interface FeedConditions {
  signedIn: boolean;
  /** An edit route is shown. */
  editRoute: boolean;
  /** Live monitoring is switched on in the editor. */
  liveInEditor?: boolean;
}

// The running layers: each has the key it was started for and its stop.
type Layer = 'session' | 'housekeeping' | 'monitoring';
const running = createStore<Record<Layer, { key: string; stop: (() => void) | null }>>(() => ({
  session: { key: 'off', stop: null },
  housekeeping: { key: 'off', stop: null },
  monitoring: { key: 'off', stop: null },
}));

/** Restarts a layer when its key changed; "off" leaves it stopped. */
function setLayer(layer: Layer, key: string, start: () => Array<() => void>): void {
  const now = running.getState()[layer];
  if (now.key === key) return;
  now.stop?.();
  const stops = key === 'off' ? [] : start();
  running.setState({ [layer]: { key, stop: stops.length > 0 ? () => stops.forEach((s) => s()) : null } });
}

/** Reads the tag map with the cache now and hands it to the store; false when the server did not answer. */
export async function refreshTagMap(): Promise<boolean> {
  try {
    const { tags, at } = await readTagMap();
    useTagStore.getState().polled(tags, at);
    return true;
  } catch {
    return false;
  }
}

function every(ms: number, fn: () => void): () => void {
  const t = setInterval(fn, ms);
  return () => clearInterval(t);
}

function whileSignedIn(): Array<() => void> {
  const onRefresh = () => void refreshTagMap();
  window.addEventListener('refresh-tags', onRefresh);
  useTagStore.getState().updateSignal();
  return [
    startAlarmStream(),
    followOtherWindowsAcks(),
    pollHealth(HEALTH_MS),
    () => window.removeEventListener('refresh-tags', onRefresh),
    every(SIGNAL_MS, () => useTagStore.getState().updateSignal()),
  ];
}

function startWorker(): () => void {
  const worker = new Worker(new URL('./pollWorker.ts', import.meta.url), { type: 'module' });
  worker.onmessage = (m: MessageEvent) => {
    const d = m.data as { type: string; tags?: never; at?: number };
    if (d.type === 'data' && d.tags) useTagStore.getState().polled(d.tags, d.at);
    else if (d.type === 'error') useTagStore.getState().setBackendAvailable(false);
  };
  worker.onerror = () => useTagStore.getState().setBackendAvailable(false);
  const start = (interval: number) => worker.postMessage({ type: 'start', apiUrl: backendBase().api, interval, token: apiSession.getState().token });
  start(MIN_POLL_MS);
  let stopped = false;
  // The links' own intervals set the pace once the settings are read.
  getConfigs()
    .then((cfg) => {
      const ms = pollIntervalMs(cfg);
      if (!stopped && ms !== MIN_POLL_MS) start(ms);
    })
    .catch(() => undefined);
  return () => {
    stopped = true;
    worker.postMessage({ type: 'stop' });
    worker.terminate();
  };
}

function pollCache(): () => void {
  let stopped = false;
  const stop = every(CACHE_POLL_MS, () => {
    const at = Date.now();
    getTagCache(CACHE_TIMEOUT_MS)
      .then((r) => {
        if (!stopped && r.values) useTagStore.getState().cached(r.values, at);
      })
      .catch(() => undefined);
  });
  return () => {
    stopped = true;
    stop();
  };
}

// The server's snapshot stream brings each change of its cache at once, in
// the desktop window and in a LAN browser alike; the polls stay as the net.
function followSnapshots(): () => void {
  const ctl = new AbortController();
  const follow = () => {
    if (ctl.signal.aborted) return;
    openTagEvents(
      () => undefined,
      (data) => {
        try {
          const v = JSON.parse(data) as unknown;
          if (v && typeof v === 'object' && !Array.isArray(v)) useTagStore.getState().cached(v as Record<string, unknown>);
        } catch {
          /* keep-alive or partial text */
        }
      },
      ctl.signal,
    )
      .catch(() => undefined)
      .finally(() => {
        if (!ctl.signal.aborted) setTimeout(follow, STREAM_RETRY_MS);
      });
  };
  follow();
  return () => ctl.abort();
}

function followDesktopUpdates(): () => void {
  return listen('tag-updates', (payload) => {
    const p = payload as { tags?: LiveUpdate[] } | LiveUpdate[] | null;
    const list = Array.isArray(p) ? p : p?.tags;
    if (Array.isArray(list)) useTagStore.getState().live(list);
  });
}

function whileMonitoring(): Array<() => void> {
  const stops = [startWorker(), pollCache(), followSnapshots()];
  if (isDesktop()) stops.push(followDesktopUpdates());
  return stops;
}

/**
 * Brings the feeds in line with the window's state; calling it again with
 * the same state changes nothing, and a change restarts only what depends
 * on it. Signing out stops them all and empties the store, so the next
 * session starts from the server's values.
 */
export function syncLiveFeeds(c: FeedConditions): void {
  const monitoring = c.signedIn && (!c.editRoute || c.liveInEditor === true);
  setLayer('monitoring', monitoring ? 'on' : 'off', whileMonitoring);
  setLayer('housekeeping', c.signedIn ? String(housekeepingIntervalMs(c.editRoute)) : 'off', () => [every(housekeepingIntervalMs(c.editRoute), housekeep)]);
  const wasSignedIn = running.getState().session.key !== 'off';
  setLayer('session', c.signedIn ? 'on' : 'off', whileSignedIn);
  if (wasSignedIn && !c.signedIn) useTagStore.getState().reset();
}
