// The light or dark look of every window: kept in local storage, set as the
// document's theme attribute at start, and followed by the other windows.
import { create } from 'zustand';

export const THEME_KEY = 'scada_theme';
export type Theme = 'light' | 'dark';
export const THEMES: readonly Theme[] = ['light', 'dark'];

/** A stored value as a theme: the dark look unless "light" was chosen. */
export function parseTheme(v: string | null | undefined): Theme {
  return v === 'light' ? 'light' : 'dark';
}

const storedTheme = (): Theme => parseTheme(typeof localStorage !== 'undefined' ? localStorage.getItem(THEME_KEY) : null);

function apply(theme: Theme): void {
  if (typeof document !== 'undefined') document.documentElement.setAttribute('data-theme', theme);
}

interface ThemeStore {
  theme: Theme;
  setTheme: (theme: Theme) => void;
}

export const useThemeStore = create<ThemeStore>((set) => ({
  theme: storedTheme(),
  setTheme: (theme) => {
    localStorage.setItem(THEME_KEY, theme);
    apply(theme);
    set({ theme });
  },
}));

apply(useThemeStore.getState().theme);

if (typeof window !== 'undefined')
  window.addEventListener('storage', (e) => {
    if (e.key !== THEME_KEY) return;
    const theme = storedTheme();
    apply(theme);
    useThemeStore.setState({ theme });
  });
