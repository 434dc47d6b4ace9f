// Change-driven writes of the project state, and the autosave of the editor.
import { useEffect } from 'react';
import { useAuthStore } from '../../auth/authStore';
import { showToast } from '../../live/toast';
import { t } from '../../messages';
import { saveProject, writeProjectState } from '../../project/projectIO';
import { useProjectStore } from '../../project/projectStore';

export const AUTOSAVE_DELAY_MS = 5000;

export function useAutosave(signedIn: boolean, popoutOrViewer: boolean, edit: boolean): void {
  useEffect(() => {
    if (!signedIn || popoutOrViewer) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const unsub = useProjectStore.subscribe((s, prev) => {
      if (s.revision === prev.revision || s.loading || !s.loaded) return;
      void writeProjectState();
      if (timer) clearTimeout(timer);
      if (edit && s.dirty)
        timer = setTimeout(async () => {
          const now = useProjectStore.getState();
          if (!now.dirty || !useAuthStore.getState().signedIn) return;
          try {
            await saveProject();
            showToast({ type: 'success', message: t('shell.autosaved'), duration: 2000 });
          } catch (e) {
            showToast({ type: 'error', message: t('shell.saveFailed', e instanceof Error ? e.message : String(e)) });
          }
        }, AUTOSAVE_DELAY_MS);
    });
    return () => {
      unsub();
      if (timer) clearTimeout(timer);
    };
  }, [signedIn, popoutOrViewer, edit]);
}
