// The open power detail window of this window: the breaker or transformer it
// shows and the tag ids of its bound roles, fixed at the click (the page's
// active prefix applied).
import { create } from 'zustand';
import { bindings, type PageComponent } from '../../../pages/model';

export interface PowerDetail {
  comp: PageComponent;
  tagIds: Record<string, string>;
}

interface PowerDetailStore {
  open: PowerDetail | null;
  show: (d: PowerDetail) => void;
  close: () => void;
}

export const usePowerDetailStore = create<PowerDetailStore>((set) => ({
  open: null,
  show: (open) => set({ open }),
  close: () => set({ open: null }),
}));

/** Opens the detail window of `c`, its roles resolved by `tagOf`. */
export function openPowerDetail(c: PageComponent, tagOf: (c: PageComponent, role: string) => string | null): void {
  const tagIds: Record<string, string> = {};
  for (const [role] of bindings(c)) {
    const id = tagOf(c, role);
    if (id) tagIds[role] = id;
  }
  usePowerDetailStore.getState().show({ comp: c, tagIds });
}
