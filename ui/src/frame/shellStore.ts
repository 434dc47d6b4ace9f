// State of this window's frame, below the shell and the views: the route,
// the open dialog, the tag browser request, toasts, the pages visited (for
// back and forward), the live-monitoring switch and the menu command dispatcher. The shell renders it;
// views ask through it (go, openDialog, requestCommand) without knowing the shell.
import { create } from 'zustand';

export interface Toast {
  id: number;
  type: 'success' | 'error' | 'warning' | 'info';
  message: string;
  label?: string;
  duration: number;
  /** A toast with a key replaces the shown one of the same key instead of stacking. */
  key?: string;
}

export interface TagBrowserRequest {
  current?: string | null;
  title?: string;
  filterTypes?: string[];
  multiSelect?: boolean;
  defaultGroupIds?: string[];
  onChoose?: (id: string, record: unknown) => void;
}

interface ShellStore {
  hash: string;
  dialog: string | null;
  tagBrowser: TagBrowserRequest | null;
  toasts: Toast[];
  nextToastId: number;
  visits: string[];
  visitIndex: number;
  setHash: (h: string) => void;
  openDialog: (id: string | null) => void;
  openTagBrowser: (r: TagBrowserRequest | null) => void;
  addToast: (t: Omit<Toast, 'id'>) => void;
  dismissToast: (id: number) => void;
  dismissToastKey: (key: string) => void;
  clearToasts: () => void;
  visitPage: (id: string) => void;
  moveVisit: (delta: number) => string | null;
  /** Live values in the editor: the tag feeds run as in monitoring while it is on. */
  liveMonitoring: boolean;
  setLiveMonitoring: (on: boolean) => void;
  /** The update the update check found and the user has not put off; the menu bar offers it. */
  /** The dispatcher of menu commands; the shell sets it while it is shown. */
  commandHandler: ((id: string) => void) | null;
  setCommandHandler: (fn: ((id: string) => void) | null) => void;
}

export const useShellStore = create<ShellStore>((set, get) => ({
  hash: typeof location !== 'undefined' ? location.hash : '',
  dialog: null,
  tagBrowser: null,
  toasts: [],
  nextToastId: 1,
  visits: [],
  visitIndex: -1,
  liveMonitoring: false,
  setLiveMonitoring: (liveMonitoring) => set({ liveMonitoring }),
  commandHandler: null,
  setCommandHandler: (commandHandler) => set({ commandHandler }),
  setHash: (hash) => set({ hash }),
  openDialog: (dialog) => set({ dialog }),
  openTagBrowser: (tagBrowser) => set({ tagBrowser }),
  addToast: (t) => {
    const id = get().nextToastId;
    const kept = t.key === undefined ? get().toasts : get().toasts.filter((x) => x.key !== t.key);
    set({ toasts: [...kept, { ...t, id }], nextToastId: id + 1 });
    if (t.duration > 0) setTimeout(() => get().dismissToast(id), t.duration);
  },
  dismissToast: (id) => set({ toasts: get().toasts.filter((t) => t.id !== id) }),
  dismissToastKey: (key) => set({ toasts: get().toasts.filter((t) => t.key !== key) }),
  clearToasts: () => set({ toasts: [] }),
  visitPage: (id) => {
    const { visits, visitIndex } = get();
    if (visits[visitIndex] === id) return;
    const next = [...visits.slice(0, visitIndex + 1), id];
    set({ visits: next, visitIndex: next.length - 1 });
  },
  moveVisit: (delta) => {
    const { visits, visitIndex } = get();
    const i = visitIndex + delta;
    if (i < 0 || i >= visits.length) return null;
    set({ visitIndex: i });
    return visits[i];
  },
}));

/** Navigates this window to a route hash. */
export function go(hash: string): void {
  if (location.hash !== hash) location.hash = hash;
  useShellStore.getState().setHash(hash);
}

/** Runs a menu command (as its menu item would) from anywhere below the shell. */
export function requestCommand(id: string): void {
  useShellStore.getState().commandHandler?.(id);
}
