// What the canvas reads: the live tag store (the one every view reads) in
// snapshots at most once a second, the values held after a write, and the
// role reader of a component after prefix substitution.
import { useEffect, useState } from 'react';
import type { TagMap, TagRecord } from '../api/tags';
import { useTagStore } from '../live/tagStore';
import { boundTag, type PageComponent } from '../pages/model';
import { substitute } from '../pages/prefix';
import { indexTags, isStale, lookupValue, type ValueSources } from '../pages/values';

export const VALUE_REFRESH_MS = 1000;

interface Snapshot {
  values: Record<string, unknown>;
  qualities: Record<string, unknown>;
  tagMap: TagMap;
  /** The store's index of the map; made here when a snapshot comes without one. */
  index?: Map<string, TagRecord>;
}

const take = (): Snapshot => {
  const s = useTagStore.getState();
  return { values: s.values, qualities: s.qualities, tagMap: s.tagMap, index: s.index };
};

/** The live store, re-read at most once per `ms` (first change at once). */
export function useLiveSnapshot(enabled: boolean, ms: number = VALUE_REFRESH_MS): Snapshot {
  const [snap, setSnap] = useState<Snapshot>(take);
  useEffect(() => {
    if (!enabled) return;
    let last = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const flush = () => {
      timer = null;
      last = Date.now();
      setSnap(take());
    };
    const unsub = useTagStore.subscribe(() => {
      if (timer) return;
      const wait = Math.max(0, last + ms - Date.now());
      timer = setTimeout(flush, wait);
    });
    setSnap(take());
    return () => {
      unsub();
      if (timer) clearTimeout(timer);
    };
  }, [enabled, ms]);
  return snap;
}

export function sourcesOf(snap: Snapshot, locks: Record<string, { value: unknown; until: number }>, now: number): ValueSources {
  let live = snap.values;
  const held = Object.entries(locks).filter(([, l]) => l.until > now);
  if (held.length > 0) {
    live = { ...live };
    for (const [id, l] of held) live[id] = l.value;
  }
  return { live, qualities: snap.qualities, tagMap: snap.tagMap, index: snap.index ?? indexTags(snap.tagMap) };
}

export interface Resolver {
  /** The tag id a role of a component reads and writes, after prefix substitution. */
  tagOf: (c: PageComponent, role: string) => string | null;
  read: (c: PageComponent, role: string) => unknown;
  readTag: (id: string) => unknown;
  stale: (c: PageComponent) => boolean;
  sources: ValueSources;
}

export function resolver(sources: ValueSources, basePrefix: string, active: string): Resolver {
  const tagOf = (c: PageComponent, role: string) => {
    const id = boundTag(c, role);
    return id ? substitute(id, basePrefix, active) : null;
  };
  const readTag = (id: string) => lookupValue(substitute(id, basePrefix, active), sources);
  return {
    tagOf,
    read: (c, role) => {
      const id = tagOf(c, role);
      return id ? lookupValue(id, sources) : undefined;
    },
    readTag,
    stale: (c) =>
      Object.entries(c.tags ?? {}).some(
        ([role, v]) => role !== 'actionValue' && role !== 'actionValueMode' && typeof v === 'string' && v !== '' && isStale(substitute(v, basePrefix, active), sources),
      ),
    sources,
  };
}
