// Starts and stops the sources of the live tag store for a signed-in window.
import { apiSession, backendBase } from '../api/client';
import { openTagEvents } from '../api/alarms';
import { getTagCache } from '../api/tags';
import { isDesktop, listen } from '../bridge';
import { useTagStore } from './tagStore';
import type { LiveUpdate } from './tagValues';

export const CACHE_POLL_MS = 1500;

/** Runs the feeds until the returned function is called. */
export function startLiveFeed(pollIntervalMs = 2000): () => void {
  const store = useTagStore.getState();
  const worker = new Worker(new URL('./pollWorker.ts', import.meta.url), { type: 'module' });
  worker.onmessage = (m: MessageEvent) => {
    const d = m.data as { type: string; tags?: never; message?: string };
    if (d.type === 'data' && d.tags) useTagStore.getState().polled(d.tags);
    else if (d.type === 'error') useTagStore.getState().setBackendAvailable(false);
  };
  worker.onerror = () => useTagStore.getState().setBackendAvailable(false);
  worker.postMessage({
    type: 'start',
    apiUrl: backendBase().api,
    interval: Math.max(2000, pollIntervalMs),
    token: apiSession.getState().token,
  });

  let stopped = false;
  const cacheTimer = setInterval(() => {
    getTagCache(2000)
      .then((r) => {
        if (!stopped && r.values) useTagStore.getState().cached(r.values);
      })
      .catch(() => undefined);
  }, CACHE_POLL_MS);

  const unlisten = listen('tag-updates', (payload) => {
    const p = payload as { tags?: LiveUpdate[] } | LiveUpdate[] | null;
    const list = Array.isArray(p) ? p : p?.tags;
    if (Array.isArray(list)) store.live(list);
  });
  // A browser has no desktop "tag-updates": the server's snapshot stream
  // brings cache values faster than the 1.5 s poll.
  const streamCtl = new AbortController();
  if (!isDesktop()) {
    const follow = () => {
      if (streamCtl.signal.aborted) return;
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
        streamCtl.signal,
      )
        .catch(() => undefined)
        .finally(() => setTimeout(follow, 3000));
    };
    follow();
  }
  const refresh = () => worker.postMessage({ type: 'fetch_once' });
  window.addEventListener('refresh-tags', refresh);

  return () => {
    stopped = true;
    streamCtl.abort();
    clearInterval(cacheTimer);
    unlisten();
    window.removeEventListener('refresh-tags', refresh);
    worker.postMessage({ type: 'stop' });
    worker.terminate();
  };
}
