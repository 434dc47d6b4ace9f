// One read of the tag lists with the live cache merged in: what the poll
// worker does on its timer and the tag browser's refresh does at once.
// Worker-safe: no window, no store.
import { getAllTags, getTagCache, type TagMap } from '../api/tags';
import { mergeCacheIntoTags } from './tagValues';

export interface TagRead {
  tags: TagMap;
  /** When the read started, ms since the epoch: what the merge rule compares. */
  at: number;
}

export async function readTagMap(): Promise<TagRead> {
  const at = Date.now();
  const [tags, cache] = await Promise.all([getAllTags(), getTagCache().catch(() => ({ values: null }))]);
  return { tags: mergeCacheIntoTags(tags, cache.values), at };
}
