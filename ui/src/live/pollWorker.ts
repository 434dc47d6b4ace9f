/// <reference lib="webworker" />
// The tag polling worker: reads the tag lists and the live cache, merges
// them and hands them to the page. Messages: "start" {apiUrl, interval,
// token}, "stop", "fetch_once"; answers "data" {tags} or "error" {message}.
import { setApiToken, useApiUrl } from '../api/client';
import { getAllTags, getTagCache } from '../api/tags';
import { mergeCacheIntoTags } from './tagValues';
import { createStore } from 'zustand/vanilla';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const state = createStore<{ timer: ReturnType<typeof setTimeout> | null; interval: number; running: boolean }>(() => ({
  timer: null,
  interval: 2000,
  running: false,
}));

async function pollOnce(): Promise<void> {
  try {
    const [tags, cache] = await Promise.all([getAllTags(), getTagCache().catch(() => ({ values: null }))]);
    scope.postMessage({ type: 'data', tags: mergeCacheIntoTags(tags, cache.values) });
  } catch (e) {
    scope.postMessage({ type: 'error', message: e instanceof Error ? e.message : String(e) });
  }
}

async function loop(): Promise<void> {
  if (!state.getState().running) return;
  await pollOnce();
  if (!state.getState().running) return;
  state.setState({ timer: setTimeout(loop, state.getState().interval) });
}

scope.onmessage = (m: MessageEvent) => {
  const d = m.data as { type?: string; apiUrl?: string; interval?: number; token?: string | null };
  if (d?.type === 'start') {
    useApiUrl(d.apiUrl ?? null);
    setApiToken(d.token ?? null);
    const t = state.getState().timer;
    if (t) clearTimeout(t);
    state.setState({ interval: Math.max(2000, Number(d.interval) || 2000), running: true, timer: null });
    void loop();
  } else if (d?.type === 'stop') {
    const t = state.getState().timer;
    if (t) clearTimeout(t);
    state.setState({ running: false, timer: null });
  } else if (d?.type === 'fetch_once') {
    void pollOnce();
  }
};
