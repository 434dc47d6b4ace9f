// Which of the menu commands' own dialogs is open in this window.
import { create } from 'zustand';

export type CommandDialog = 'font' | 'system_settings' | 'about';

interface CommandDialogStore {
  open: CommandDialog | null;
  show: (d: CommandDialog | null) => void;
}

export const useCommandDialogStore = create<CommandDialogStore>((set) => ({
  open: null,
  show: (open) => set({ open }),
}));
