// The editor of this window: selection, the palette item waiting to be
// placed, the clipboard, and the undo and redo stacks of the page list.
import { create } from 'zustand';
import type { PaletteItem } from '../../components/catalog';
import type { Clipboard } from '../../pages/editOps';
import { componentsOf, type Page, type PageComponent } from '../../pages/model';
import { emptyHistory, record, redo, undo, type History } from '../../pages/undo';
import { useProjectStore } from '../../project/projectStore';

const CLIPBOARD_KEY = 'scada_clipboard';

interface EditorStore {
  selected: Set<string>;
  pending: PaletteItem | null;
  clipboard: Clipboard | null;
  history: History<Page[]>;
  select: (ids: Set<string>) => void;
  setPending: (item: PaletteItem | null) => void;
  setClipboard: (clip: Clipboard) => void;
  /** A change of the page list, recorded for undo. */
  changePages: (next: Page[], continuous?: boolean, ids?: { activePageId?: string | null; startupPageId?: string | null }) => void;
  /** A change of one page's components. */
  changeComponents: (pageId: string, fn: (list: PageComponent[]) => PageComponent[], continuous?: boolean) => void;
  undo: () => void;
  redo: () => void;
  reset: () => void;
}

function readClipboard(): Clipboard | null {
  try {
    const v = JSON.parse(sessionStorage.getItem(CLIPBOARD_KEY) ?? 'null') as Clipboard | null;
    return v && typeof v.pageId === 'string' && Array.isArray(v.components) ? v : null;
  } catch {
    return null;
  }
}

export const useEditorStore = create<EditorStore>((set, get) => ({
  selected: new Set(),
  pending: null,
  clipboard: typeof sessionStorage !== 'undefined' ? readClipboard() : null,
  history: emptyHistory(),
  select: (selected) => set({ selected }),
  setPending: (pending) => set({ pending }),
  setClipboard: (clipboard) => {
    sessionStorage.setItem(CLIPBOARD_KEY, JSON.stringify(clipboard));
    set({ clipboard });
  },
  changePages: (next, continuous = false, ids) => {
    const before = useProjectStore.getState().pages;
    set({ history: record(get().history, before, continuous, Date.now()) });
    useProjectStore.getState().replacePages(next, ids);
  },
  changeComponents: (pageId, fn, continuous = false) => {
    const pages = useProjectStore.getState().pages;
    const next = pages.map((p) => (p.id === pageId ? { ...p, components: fn(componentsOf(p)) } : p));
    get().changePages(next, continuous);
  },
  undo: () => {
    const r = undo(get().history, useProjectStore.getState().pages);
    if (!r) return;
    set({ history: r.history, selected: new Set() });
    useProjectStore.getState().replacePages(r.value);
  },
  redo: () => {
    const r = redo(get().history, useProjectStore.getState().pages);
    if (!r) return;
    set({ history: r.history, selected: new Set() });
    useProjectStore.getState().replacePages(r.value);
  },
  reset: () => set({ selected: new Set(), pending: null, history: emptyHistory() }),
}));
