// The tag routes the tag management dialog writes through: one tag by id,
// every tag at once, and the freshness of the engine's readings.
import { call, request, type Envelope } from './client';
import type { TagRecord } from './tags';

const item = (id: string) => `/tags/item/${encodeURIComponent(id)}?id=${encodeURIComponent(id)}`;

/** Writes a whole tag record under the id it had; a reply other than "success" throws with the server's message. */
export async function putTagItem(id: string, record: TagRecord): Promise<void> {
  await call('PUT', item(id), { body: record, timeoutMs: 10000 });
}

/** Deletes one tag; an HTTP 404 counts as deleted. */
export async function deleteTagItem(id: string): Promise<void> {
  const r = await request<Envelope>('DELETE', item(id), { timeoutMs: 10000 });
  if (r.status === 404) return;
  if (r.status >= 400 || r.body?.status !== 'success') throw new Error(r.body?.message ?? `HTTP ${r.status}`);
}

export async function deleteAllTags(): Promise<Envelope> {
  return call('DELETE', '/tags/all', { timeoutMs: 30000 });
}

/** The seconds since each tag was last read and last changed; null when the poll fails. */
export async function getTagFreshness(): Promise<unknown> {
  const r = await request<unknown>('GET', '/modbus/tag-freshness', { timeoutMs: 4000 });
  return r.status === 200 ? r.body : null;
}
