// The page-wide live tag store that every view reads: values, live arrival
// times, qualities, scaling metadata and the newest tag map. Its sources are
// started and stopped in one place (feeds.ts); the rules of which source
// wins are in tagValues.ts.
import { create } from 'zustand';
import type { TagMap, TagRecord } from '../api/tags';
import { indexTags } from '../pages/values';
import { applyCache, applyLive, applyPolled, emptyLiveState, signalState, type LiveState, type LiveUpdate, type SignalState } from './tagValues';

interface TagStore extends LiveState {
  /** The tag map's tags by id, key and name, made once per map. */
  index: Map<string, TagRecord>;
  backendAvailable: boolean;
  /** "fault", "good" or "idle", recomputed every 2 s while signed in. */
  signal: SignalState;
  /** A tag map (cache values merged) read at `at`, ms since the epoch. */
  polled: (tags: TagMap, at?: number) => void;
  cached: (values: Record<string, unknown>, at?: number) => void;
  live: (updates: readonly LiveUpdate[]) => void;
  setBackendAvailable: (ok: boolean) => void;
  updateSignal: () => void;
  reset: () => void;
}

function announce(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('tags-updated'));
}

export const useTagStore = create<TagStore>((set, get) => {
  const commit = (next: LiveState) => {
    const s = get();
    if (next.values === s.values && next.qualities === s.qualities && next.meta === s.meta && next.liveAt === s.liveAt && next.tagMap === s.tagMap) return;
    set({
      values: next.values,
      qualities: next.qualities,
      meta: next.meta,
      liveAt: next.liveAt,
      tagMap: next.tagMap,
      mapAt: next.mapAt,
      ...(next.tagMap !== s.tagMap ? { index: indexTags(next.tagMap) } : {}),
    });
    announce();
  };
  return {
    ...emptyLiveState(),
    index: new Map(),
    backendAvailable: true,
    signal: 'idle',
    polled: (tags, at = Date.now()) => {
      if (!get().backendAvailable) set({ backendAvailable: true });
      commit(applyPolled(get(), tags, at));
    },
    cached: (values, at = Date.now()) => commit(applyCache(get(), values, at)),
    live: (updates) => commit(applyLive(get(), updates, Date.now())),
    setBackendAvailable: (ok) => {
      if (get().backendAvailable !== ok) set({ backendAvailable: ok });
    },
    updateSignal: () => {
      const next = signalState(get());
      if (next !== get().signal) set({ signal: next });
    },
    reset: () => set({ ...emptyLiveState(), index: new Map(), signal: 'idle' }),
  };
});
