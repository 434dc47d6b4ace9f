// The designer's undo and redo stacks: each entry is a whole sheet as JSON
// text, taken before a change. Neither stack has a limit.
import type { Sheet } from './sheet';

export interface History {
  undo: readonly string[];
  redo: readonly string[];
}

export const EMPTY_HISTORY: History = { undo: [], redo: [] };

/** A change is made to `before`: it goes on the undo stack and the redo stack empties. */
export const record = (h: History, before: Sheet): History => ({ undo: [...h.undo, JSON.stringify(before)], redo: [] });

export function undo(h: History, current: Sheet): { history: History; sheet: Sheet } | null {
  if (h.undo.length === 0) return null;
  return {
    history: { undo: h.undo.slice(0, -1), redo: [...h.redo, JSON.stringify(current)] },
    sheet: JSON.parse(h.undo[h.undo.length - 1]) as Sheet,
  };
}

export function redo(h: History, current: Sheet): { history: History; sheet: Sheet } | null {
  if (h.redo.length === 0) return null;
  return {
    history: { undo: [...h.undo, JSON.stringify(current)], redo: h.redo.slice(0, -1) },
    sheet: JSON.parse(h.redo[h.redo.length - 1]) as Sheet,
  };
}
