/// <reference lib="webworker" />
// The history reader of the trend view: asks the history route and reads the
// answer into a series off the page's thread, so a long range (up to 200,000
// rows per tag) never holds up drawing or input. Message in: {id, apiUrl,
// token, keys, start, end, limit}; out: {id, series} (its arrays
// transferred) or {id, error}.
import { setApiToken, useApiUrl } from '../../api/client';
import { getTagHistory } from '../../api/history';
import { seriesOf } from './trendLogic';

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = async (m: MessageEvent) => {
  const d = m.data as { id: number; apiUrl: string; token: string | null; keys: string[]; start: string; end: string; limit: number };
  useApiUrl(d.apiUrl);
  setApiToken(d.token);
  try {
    const series = seriesOf(await getTagHistory(d.keys, d.start, d.end, d.limit), d.keys);
    scope.postMessage({ id: d.id, series }, [series.xs.buffer, ...Object.values(series.values).map((v) => v.buffer)]);
  } catch (e) {
    scope.postMessage({ id: d.id, error: e instanceof Error ? e.message : String(e) });
  }
};
