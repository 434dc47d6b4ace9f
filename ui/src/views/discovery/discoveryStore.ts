// The tree entry the discovery dialog is opened on, when it is opened
// through the shell's dialog host rather than mounted by the tag dialog.
import { create } from 'zustand';
import { useShellStore } from '../../frame/shellStore';
import type { DiscoveryRequest } from './TagDiscoveryDialog';

interface DiscoveryStore {
  request: DiscoveryRequest | null;
}

export const useDiscoveryStore = create<DiscoveryStore>(() => ({ request: null }));

/** Opens the discovery dialog on a tree entry (null: the dialog offers the channels itself). */
export function openTagDiscovery(request: DiscoveryRequest | null): void {
  useDiscoveryStore.setState({ request });
  useShellStore.getState().openDialog('tag_discovery');
}
