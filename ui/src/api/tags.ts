// Tag definitions and live values.
import { call, request, type Envelope } from './client';

export type TagRecord = Record<string, unknown> & {
  id?: string;
  key?: string;
  name?: string;
  type?: string;
  value?: unknown;
  quality?: unknown;
  address?: string;
  scale?: unknown;
  read_expr?: unknown;
};
/** tag type -> tag id -> record. */
export type TagMap = Record<string, Record<string, TagRecord>>;

export async function getAllTags(timeoutMs = 10000): Promise<TagMap> {
  const r = await request<TagMap>('GET', `/tags?all=true&_t=${Date.now()}`, { timeoutMs });
  if (r.status !== 200 || !r.body || typeof r.body !== 'object') throw new Error(`HTTP ${r.status}`);
  return r.body;
}

export interface CacheReply extends Envelope {
  values?: Record<string, unknown>;
}

export async function getTagCache(timeoutMs = 2000): Promise<{ httpStatus: number; values: Record<string, unknown> | null }> {
  const r = await request<CacheReply>('GET', '/tags/cache', { timeoutMs });
  const values = r.status === 200 && r.body && typeof r.body.values === 'object' ? r.body.values ?? null : null;
  return { httpStatus: r.status, values };
}

export async function createTags(tags: TagRecord[]): Promise<Envelope> {
  return call('POST', '/tags', { body: { tags }, timeoutMs: 10000 });
}

/** Deletes a tag; an HTTP 404 counts as already deleted. */
export async function deleteTag(key: string): Promise<void> {
  const r = await request<Envelope>('DELETE', `/tags/${encodeURIComponent(key)}`, { timeoutMs: 10000 });
  if (r.status === 404) return;
  if (r.status >= 400 || r.body?.status !== 'success') throw new Error(r.body?.message ?? `HTTP ${r.status}`);
}
