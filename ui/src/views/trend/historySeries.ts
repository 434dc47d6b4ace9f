// Asks for the chart's history through the history worker (or, where there
// are no workers, on this thread) and answers it as a series.
import { apiSession, backendBase } from '../../api/client';
import { getTagHistory } from '../../api/history';
import { seriesOf, type Series } from './trendLogic';

type Waiting = { resolve: (s: Series) => void; reject: (e: Error) => void };
let worker: Worker | null = null;
let nextId = 1;
const waiting = new Map<number, Waiting>();

function historyWorker(): Worker {
  if (worker) return worker;
  const w = new Worker(new URL('./historyWorker.ts', import.meta.url), { type: 'module' });
  w.onmessage = (m: MessageEvent) => {
    const d = m.data as { id: number; series?: Series; error?: string };
    const p = waiting.get(d.id);
    if (!p) return;
    waiting.delete(d.id);
    if (d.series) p.resolve(d.series);
    else p.reject(new Error(d.error ?? 'history worker failed'));
  };
  w.onerror = () => {
    // A broken worker fails what it held; the next request starts a new one.
    for (const p of waiting.values()) p.reject(new Error('history worker failed'));
    waiting.clear();
    w.terminate();
    worker = null;
  };
  worker = w;
  return w;
}

export async function loadSeries(keys: readonly string[], start: string, end: string, limit: number): Promise<Series> {
  if (typeof Worker === 'undefined') return seriesOf(await getTagHistory(keys, start, end, limit), keys);
  const id = nextId++;
  return new Promise<Series>((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    historyWorker().postMessage({ id, apiUrl: backendBase().api, token: apiSession.getState().token, keys: [...keys], start, end, limit });
  });
}
