// Backend readiness: the health probe, waiting for a ready server, and the
// version check against the page's own version.
import { create } from 'zustand';
import { getHealth, type Health } from '../api/health';
import { t } from '../messages';

declare const __OMBREL_UI_VERSION__: string;
export const PAGE_VERSION: string = typeof __OMBREL_UI_VERSION__ === 'string' ? __OMBREL_UI_VERSION__ : '1.2.339';
export const MIN_API_SCHEMA = 2;

interface HealthStore {
  reachable: boolean | null;
  health: Health | null;
  set: (h: Health | null) => void;
}

export const useHealthStore = create<HealthStore>((set) => ({
  reachable: null,
  health: null,
  set: (h) => set({ reachable: h !== null && h.status === 'success', health: h }),
}));

export type Compatibility = 'ok' | 'unreachable' | 'version_mismatch' | 'old_api';

export function compatibility(h: Health | null, pageVersion: string): Compatibility {
  if (!h) return 'unreachable';
  if (typeof h.api_schema !== 'number' || h.api_schema < MIN_API_SCHEMA) return 'old_api';
  if (h.version !== pageVersion) return 'version_mismatch';
  return 'ok';
}

export function isReady(h: Health | null): boolean {
  return !!h && h.status === 'success' && typeof h.api_schema === 'number' && h.api_schema >= MIN_API_SCHEMA;
}

/** Polls the health route every `everyMs` into the store until stopped. */
export function pollHealth(everyMs: number): () => void {
  let stopped = false;
  const tick = async () => {
    const h = await getHealth();
    if (!stopped) useHealthStore.getState().set(h);
  };
  void tick();
  const t = setInterval(tick, everyMs);
  return () => {
    stopped = true;
    clearInterval(t);
  };
}

/** Waits (500 ms steps, up to 20 s) for a ready server. */
export async function waitForBackend(timeoutMs = 20000): Promise<Health | null> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const h = await getHealth(2000);
    if (isReady(h)) return h;
    if (Date.now() >= end) return null;
    await new Promise((r) => setTimeout(r, 500));
  }
}

/** The error toast for an incompatible server, or null. */
export function compatibilityToast(c: Compatibility, h: Health | null, pageVersion: string): { label: string; message: string } | null {
  if (c === 'old_api') return { label: t('live.compat.oldApiLabel'), message: `${t('live.compat.oldApi', h?.pid ?? '?')}\n${t('live.compat.detail')}` };
  if (c === 'version_mismatch')
    return { label: t('live.compat.mismatchLabel'), message: `${t('live.compat.mismatch', h?.version ?? '?', pageVersion)}\n${t('live.compat.detail')}` };
  return null;
}
