// The page-wide live tag store: values, live arrival times, qualities and
// scaling metadata, fed by the poll worker, the desktop "tag-updates" event
// and the 1.5 s cache poll.
import { create } from 'zustand';
import type { TagMap } from '../api/tags';
import { applyCache, applyLive, applyPolled, emptyLiveState, type LiveState, type LiveUpdate } from './tagValues';

interface TagStore extends LiveState {
  /** The last tag map the worker read (with cache values merged). */
  tagMap: TagMap;
  backendAvailable: boolean;
  polled: (tags: TagMap) => void;
  cached: (values: Record<string, unknown>) => void;
  live: (updates: readonly LiveUpdate[]) => void;
  setBackendAvailable: (ok: boolean) => void;
  reset: () => void;
}

function announce(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('tags-updated'));
}

export const useTagStore = create<TagStore>((set, get) => {
  const commit = (next: LiveState) => {
    const s = get();
    if (next.values === s.values && next.qualities === s.qualities && next.meta === s.meta && next.liveAt === s.liveAt) return;
    set({ values: next.values, qualities: next.qualities, meta: next.meta, liveAt: next.liveAt });
    announce();
  };
  return {
    ...emptyLiveState(),
    tagMap: {},
    backendAvailable: true,
    polled: (tags) => {
      set({ tagMap: tags, backendAvailable: true });
      commit(applyPolled(get(), tags, Date.now()));
    },
    cached: (values) => commit(applyCache(get(), values, Date.now())),
    live: (updates) => commit(applyLive(get(), updates, Date.now())),
    setBackendAvailable: (ok) => {
      if (get().backendAvailable !== ok) set({ backendAvailable: ok });
    },
    reset: () => set({ ...emptyLiveState(), tagMap: {} }),
  };
});
