// What happens when the user closes the main window of the desktop program:
// unsaved edits are offered for saving first.
import { invokeQuiet, listen } from '../bridge';
import { t } from '../messages';
import { useProjectStore } from '../project/projectStore';
import { saveWithToast, type CommandContext } from './commands';

/** Answers "main-close-requested" until the returned function is called. `editing`: the window is in edit mode. */
export function followCloseRequests(editing: boolean, confirm: CommandContext['confirm']): () => void {
  return listen('main-close-requested', async () => {
    if (editing && useProjectStore.getState().dirty) {
      const save = t('close.saveAndClose');
      const discard = t('close.dontSave');
      const b = await confirm(t('close.unsaved.title'), t('close.unsaved.question'), [save, discard, t('cmd.cancel')]);
      if (b !== save && b !== discard) return;
      if (b === save && !(await saveWithToast())) return;
    }
    invokeQuiet('close_window');
  });
}
