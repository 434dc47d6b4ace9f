// The font of the whole interface: kept in local storage, applied at start
// and at once when chosen, and followed by the other windows.
import { create } from 'zustand';
import type { MessageKey } from '../messages';

export const FONT_KEY = 'scada_font';

/** The fonts offered: the installed Korean fonts, and "" for the system default. */
export const FONTS: ReadonlyArray<{ family: string; caption: MessageKey }> = [
  { family: '', caption: 'font.system' },
  { family: 'Noto Sans CJK KR', caption: 'font.noto' },
  { family: 'NanumGothic', caption: 'font.nanum' },
];

/** The CSS font list of a stored choice; null keeps the style sheet's default. */
export function fontStack(family: string | null | undefined): string | null {
  const f = (family ?? '').trim();
  if (!f || /["\\;{}]/.test(f)) return null;
  return `"${f}", system-ui, sans-serif`;
}

const storedFont = (): string => (typeof localStorage !== 'undefined' ? (localStorage.getItem(FONT_KEY) ?? '') : '');

function apply(family: string): void {
  if (typeof document === 'undefined') return;
  const stack = fontStack(family);
  if (stack) document.documentElement.style.setProperty('--app-font', stack);
  else document.documentElement.style.removeProperty('--app-font');
}

interface FontStore {
  family: string;
  setFamily: (family: string) => void;
}

export const useFontStore = create<FontStore>((set) => ({
  family: storedFont(),
  setFamily: (family) => {
    if (family) localStorage.setItem(FONT_KEY, family);
    else localStorage.removeItem(FONT_KEY);
    apply(family);
    set({ family });
  },
}));

apply(useFontStore.getState().family);

if (typeof window !== 'undefined')
  window.addEventListener('storage', (e) => {
    if (e.key !== FONT_KEY) return;
    const family = storedFont();
    apply(family);
    useFontStore.setState({ family });
  });
