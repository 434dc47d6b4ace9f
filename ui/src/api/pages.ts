// Tag calls of the page documents' legacy-id migration.
import { request } from './client';
import type { TagRecord } from './tags';

export async function putTagFields(id: string, body: TagRecord): Promise<void> {
  const r = await request('PUT', `/tags/${encodeURIComponent(id)}`, { body, timeoutMs: 10000 });
  if (r.status >= 400) throw new Error(`HTTP ${r.status}`);
}

export async function deleteTagItem(id: string): Promise<void> {
  const e = encodeURIComponent(id);
  const r = await request('DELETE', `/tags/item/${e}?id=${e}`, { timeoutMs: 10000 });
  if (r.status >= 400 && r.status !== 404) throw new Error(`HTTP ${r.status}`);
}
