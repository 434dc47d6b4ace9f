// The stored history of tags.
import { call, type Envelope } from './client';

/** Rows {time, <tag id>: value} in time order; `start` and `end` as local "YYYY-MM-DDTHH:MM:SS". */
export async function getTagHistory(tagIds: readonly string[], start: string, end: string, limit: number, signal?: AbortSignal): Promise<unknown[]> {
  const q = new URLSearchParams({ tag_ids: tagIds.join(','), start, end, limit: String(limit) });
  const r = await call<Envelope & { data?: unknown }>('GET', `/tag-history?${q.toString()}`, { timeoutMs: 30000, signal });
  return Array.isArray(r.data) ? r.data : [];
}
