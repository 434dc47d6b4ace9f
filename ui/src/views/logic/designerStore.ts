// The logic designer's state: the shown sheet and its page, the undo and
// redo stacks, the selection, the copy, and the view. Every change goes
// through `change`, which keeps the sheet as it was on the undo stack and
// hands the new one to whoever listens (the project data) on the next frame.
import { create } from 'zustand';
import { EMPTY_HISTORY, record, redo as redoOf, undo as undoOf, type History } from './history';
import { EMPTY_SHEET, type Sheet } from './sheet';
import type { View } from './geometry';

export interface DesignerState {
  pageId: string | null;
  sheet: Sheet;
  history: History;
  selected: ReadonlySet<string>;
  selectedWire: string | null;
  clip: Sheet | null;
  view: View;
  /** Bumped by every change made in the designer (not by opening a page). */
  edits: number;
  open: (pageId: string | null, sheet: Sheet) => void;
  change: (next: Sheet, selected?: ReadonlySet<string>) => void;
  /** A change shown at once but not yet recorded (a drag in progress). */
  preview: (next: Sheet) => void;
  undo: () => void;
  redo: () => void;
  select: (ids: ReadonlySet<string>) => void;
  selectWire: (id: string | null) => void;
  setClip: (clip: Sheet | null) => void;
  setView: (v: View) => void;
}

const NONE: ReadonlySet<string> = new Set();

export const useDesignerStore = create<DesignerState>((set, get) => ({
  pageId: null,
  sheet: EMPTY_SHEET,
  history: EMPTY_HISTORY,
  selected: NONE,
  selectedWire: null,
  clip: null,
  view: { scale: 1, x: 0, y: 0 },
  edits: 0,
  // The stacks stay when another page's sheet is opened.
  open: (pageId, sheet) => set({ pageId, sheet, selected: NONE, selectedWire: null }),
  change: (next, selected) => {
    const s = get();
    if (next === s.sheet) return;
    set({ history: record(s.history, s.sheet), sheet: next, edits: s.edits + 1, ...(selected ? { selected } : {}) });
  },
  preview: (next) => set({ sheet: next }),
  undo: () => {
    const s = get();
    const r = undoOf(s.history, s.sheet);
    if (r) set({ history: r.history, sheet: r.sheet, edits: s.edits + 1, selected: NONE, selectedWire: null });
  },
  redo: () => {
    const s = get();
    const r = redoOf(s.history, s.sheet);
    if (r) set({ history: r.history, sheet: r.sheet, edits: s.edits + 1, selected: NONE, selectedWire: null });
  },
  select: (ids) => set({ selected: ids, selectedWire: null }),
  selectWire: (id) => set({ selectedWire: id, selected: id ? NONE : get().selected }),
  setClip: (clip) => set({ clip }),
  setView: (view) => set({ view }),
}));

/** The sheet as it was before a drag, so the whole drag is one undo step. */
export function commitPreview(before: Sheet): void {
  const s = useDesignerStore.getState();
  if (s.sheet === before) return;
  useDesignerStore.setState({ history: record(s.history, before), edits: s.edits + 1 });
}
