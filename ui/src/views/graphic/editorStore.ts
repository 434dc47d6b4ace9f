// The editor of this window: selection, the palette item waiting to be
// placed, the clipboard, the undo and redo stacks of the page list, and the
// canvas zoom; and the edit operations that the keys, the toolbar and the
// menu all run.
import { create } from 'zustand';
import type { PaletteItem } from '../../components/catalog';
import { copySelection, duplicate, paste, removeSelected, selectAll, type Clipboard } from '../../pages/editOps';
import { componentsOf, systemIds, type Page, type PageComponent } from '../../pages/model';
import { editTargetId, shownComponents } from '../../pages/prefix';
import { nextZoom, ZOOM_MIN } from '../../frame/zoom';
import { emptyHistory, record, redo, undo, type History } from '../../pages/undo';
import { useProjectStore } from '../../project/projectStore';
import { showToast } from '../../live/toast';
import { t } from '../../messages';

const CLIPBOARD_KEY = 'scada_clipboard';

interface EditorStore {
  selected: Set<string>;
  pending: PaletteItem | null;
  clipboard: Clipboard | null;
  history: History<Page[]>;
  /** Canvas zoom in per cent. */
  zoom: number;
  zoomBy: (how: 'in' | 'out' | 'reset') => number;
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
  zoom: ZOOM_MIN,
  zoomBy: (how) => {
    const zoom = nextZoom(get().zoom, how);
    set({ zoom });
    return zoom;
  },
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

export type EditAction = 'undo' | 'redo' | 'cut' | 'copy' | 'paste' | 'delete' | 'duplicate' | 'selectAll';
export type EditResult = 'done' | 'no-page' | 'no-selection' | 'empty-clipboard' | 'nothing-to-undo';

/** The active page's components as the editor shows them, and the page an edit of them changes. */
function activeTarget(): { targetId: string; components: PageComponent[] } | null {
  const s = useProjectStore.getState();
  const page = s.pages.find((p) => p.id === s.activePageId);
  if (!page || page.isFolder) return null;
  return { targetId: editTargetId(page, s.pages), components: shownComponents(page, s.pages) };
}

/**
 * One edit of the active page's selection, the same for the keys, the
 * toolbar and the menu. `at` is the pointer for a paste (else the copies land
 * 20 units right and down). Tells why nothing changed.
 */
export function editAction(action: EditAction, at: { x: number; y: number } | null = null): EditResult {
  const ed = useEditorStore.getState();
  if (action === 'undo' || action === 'redo') {
    const h = ed.history;
    if ((action === 'undo' ? h.past : h.future).length === 0) return 'nothing-to-undo';
    if (action === 'undo') ed.undo();
    else ed.redo();
    return 'done';
  }
  const target = activeTarget();
  if (!target) return 'no-page';
  const { targetId, components } = target;
  const selected = new Set([...ed.selected].filter((id) => components.some((c) => c.id === id)));
  const addCopies = (made: PageComponent[]) => {
    ed.changeComponents(targetId, (l) => [...l, ...made]);
    ed.select(new Set(made.map((c) => c.id)));
  };
  switch (action) {
    case 'selectAll':
      ed.select(selectAll(components));
      return 'done';
    case 'paste': {
      const clip = ed.clipboard;
      if (!clip || clip.components.length === 0) return 'empty-clipboard';
      addCopies(paste(clip, targetId, components, at, systemIds));
      return 'done';
    }
    default:
  }
  if (selected.size === 0) return 'no-selection';
  switch (action) {
    case 'copy':
      ed.setClipboard(copySelection(targetId, components, selected));
      return 'done';
    case 'cut':
      ed.setClipboard(copySelection(targetId, components, selected));
      ed.changeComponents(targetId, (l) => removeSelected(l, selected));
      ed.select(new Set());
      return 'done';
    case 'delete':
      ed.changeComponents(targetId, (l) => removeSelected(l, selected));
      ed.select(new Set());
      return 'done';
    case 'duplicate':
      addCopies(duplicate(components, selected, systemIds));
      return 'done';
  }
}

/** Tells the user why a menu edit changed nothing. */
export function editFeedback(r: EditResult): void {
  const why: Partial<Record<EditResult, Parameters<typeof t>[0]>> = {
    'no-page': 'cmd.edit.noCanvas',
    'no-selection': 'cmd.edit.noSelection',
    'empty-clipboard': 'cmd.edit.emptyClipboard',
    'nothing-to-undo': 'cmd.edit.nothingToUndo',
  };
  const key = why[r];
  if (key) showToast({ type: 'info', message: t(key), duration: 2500 });
}
