// Undo and redo of the page list: snapshots of the whole list, at most 30,
// and one step per continuous gesture (drags, arrow-key moves).
export const UNDO_LIMIT = 30;
export const GESTURE_MS = 800;

export interface History<T> {
  past: T[];
  future: T[];
  /** Time of the last continuous change, or null. */
  lastContinuousAt: number | null;
}

export function emptyHistory<T>(): History<T> {
  return { past: [], future: [], lastContinuousAt: null };
}

/** Records the state before a change. A continuous change records only when none happened in the last 800 ms. */
export function record<T>(h: History<T>, before: T, continuous: boolean, now: number): History<T> {
  if (continuous) {
    const within = h.lastContinuousAt !== null && now - h.lastContinuousAt < GESTURE_MS;
    if (within) return { ...h, lastContinuousAt: now };
  }
  const past = [...h.past, before];
  if (past.length > UNDO_LIMIT) past.shift();
  return { past, future: [], lastContinuousAt: continuous ? now : h.lastContinuousAt };
}

export function undo<T>(h: History<T>, current: T): { history: History<T>; value: T } | null {
  if (h.past.length === 0) return null;
  const value = h.past[h.past.length - 1];
  return { history: { past: h.past.slice(0, -1), future: [...h.future, current], lastContinuousAt: null }, value };
}

export function redo<T>(h: History<T>, current: T): { history: History<T>; value: T } | null {
  if (h.future.length === 0) return null;
  const value = h.future[h.future.length - 1];
  return { history: { past: [...h.past, current].slice(-UNDO_LIMIT), future: h.future.slice(0, -1), lastContinuousAt: null }, value };
}
