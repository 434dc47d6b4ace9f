// The close sequence of the main window, and the forced save the desktop
// program calls before it ends.
import { useEffect } from 'react';
import { invokeQuiet, listen } from '../../bridge';
import { t } from '../../messages';
import { saveProject } from '../../project/projectIO';
import { useProjectStore } from '../../project/projectStore';
import { saveWithToast, type CommandContext } from '../commands';

export function useCloseSequence(signedIn: boolean, edit: boolean, confirm: CommandContext['confirm']): void {
  useEffect(() => {
    if (!signedIn) return;
    (window as unknown as { ombrelForceSave: () => Promise<void> }).ombrelForceSave = () => saveProject().catch(() => undefined);
  }, [signedIn]);

  useEffect(() => {
    return listen('main-close-requested', async () => {
      if (edit && useProjectStore.getState().dirty) {
        const save = t('shell.unsaved.save');
        const cancel = t('shell.cancel');
        const b = await confirm(t('shell.unsaved.title'), t('shell.unsaved.message'), [save, t('shell.unsaved.discard'), cancel]);
        if (b === null || b === cancel) return;
        if (b === save && !(await saveWithToast())) return;
      }
      invokeQuiet('close_window');
    });
  }, [edit, confirm]);
}
