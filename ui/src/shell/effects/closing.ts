// The close sequence of the main window, and the forced save the desktop
// program calls before it ends.
import { useEffect } from 'react';
import { saveProject } from '../../project/projectIO';
import { followCloseRequests } from '../closeSequence';
import type { CommandContext } from '../commands';

export function useCloseSequence(signedIn: boolean, edit: boolean, confirm: CommandContext['confirm']): void {
  useEffect(() => {
    if (!signedIn) return;
    (window as unknown as { ombrelForceSave: () => Promise<void> }).ombrelForceSave = () => saveProject().catch(() => undefined);
  }, [signedIn]);

  useEffect(() => followCloseRequests(edit, confirm), [edit, confirm]);
}
