// Whether the editor shows its palette. The desktop program keeps the choice
// per user in the window preferences, beside the side bar's, so it holds in
// the next session; in a browser it holds for the page's lifetime.
import { create } from 'zustand';
import { invoke, isDesktop } from '../../bridge';

export interface WindowPrefs {
  sidebar: boolean;
  palette: boolean;
  [key: string]: unknown;
}

/** The stored preferences, each visibility defaulting to shown; other keys are kept. */
export function prefsFrom(v: unknown): WindowPrefs {
  const o = v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  return { ...o, sidebar: o.sidebar !== false, palette: o.palette !== false };
}

interface PaletteShown {
  shown: boolean;
  /** The user whose choice is loaded. */
  user: string | null;
  load: (user: string | null) => Promise<void>;
  toggle: () => Promise<void>;
}

export const usePaletteShown = create<PaletteShown>((set, get) => ({
  shown: true,
  user: null,
  load: async (user) => {
    if (!isDesktop() || !user || get().user === user) return;
    set({ user });
    const prefs = prefsFrom(await invoke<unknown>('get_window_prefs', user).catch(() => null));
    if (get().user === user) set({ shown: prefs.palette });
  },
  toggle: async () => {
    const shown = !get().shown;
    set({ shown });
    const { user } = get();
    if (!isDesktop() || !user) return;
    // Written whole: read first so the side bar's choice stays as it is.
    const prefs = prefsFrom(await invoke<unknown>('get_window_prefs', user).catch(() => null));
    await invoke('set_window_prefs', user, { ...prefs, palette: shown }).catch(() => undefined);
  },
}));
