/// <reference lib="webworker" />
// The tag polling worker: reads the tag lists and the live cache, merges
// them and hands them to the page. Messages: "start" {apiUrl, interval,
// token}, "stop", "fetch_once"; answers "data" {tags, at} or "error" {message}.
import { setApiToken, useApiUrl } from '../api/client';
import { createStore } from 'zustand/vanilla';
import { readTagMap } from './readTags';
import { MIN_POLL_MS } from './tagValues';

const scope = self as unknown as DedicatedWorkerGlobalScope;
// `run` counts the starts, so a read still under way when a new start came
// ends its loop instead of running a second one.
const state = createStore<{ timer: ReturnType<typeof setTimeout> | null; interval: number; run: number; running: boolean }>(() => ({
  timer: null,
  interval: MIN_POLL_MS,
  run: 0,
  running: false,
}));

async function pollOnce(): Promise<void> {
  try {
    const { tags, at } = await readTagMap();
    scope.postMessage({ type: 'data', tags, at });
  } catch (e) {
    scope.postMessage({ type: 'error', message: e instanceof Error ? e.message : String(e) });
  }
}

async function loop(run: number): Promise<void> {
  const current = () => state.getState().running && state.getState().run === run;
  if (!current()) return;
  await pollOnce();
  if (!current()) return;
  state.setState({ timer: setTimeout(() => void loop(run), state.getState().interval) });
}

function stop(): void {
  const t = state.getState().timer;
  if (t) clearTimeout(t);
  state.setState({ running: false, timer: null });
}

scope.onmessage = (m: MessageEvent) => {
  const d = m.data as { type?: string; apiUrl?: string; interval?: number; token?: string | null };
  if (d?.type === 'start') {
    useApiUrl(d.apiUrl ?? null);
    setApiToken(d.token ?? null);
    stop();
    const run = state.getState().run + 1;
    state.setState({ interval: Math.max(MIN_POLL_MS, Number(d.interval) || MIN_POLL_MS), running: true, run });
    void loop(run);
  } else if (d?.type === 'stop') {
    stop();
  } else if (d?.type === 'fetch_once') {
    void pollOnce();
  }
};
