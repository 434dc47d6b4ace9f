// Operation mode outside the editor: silent reload at the configured time,
// the return to the same route after it, and page rotation while idle.
import { useEffect } from 'react';
import { getConfigs } from '../../api/configs';
import { mirrorToLocalStorage, nextRotationPage, operationSettings, reloadDue } from '../../auth/operationMode';
import { go } from '../../frame/shellStore';
import { useProjectStore } from '../../project/projectStore';

export function useOperationMode(signedIn: boolean, edit: boolean): void {
  // After a silent reload the window returns to the route it was on.
  useEffect(() => {
    if (!signedIn || sessionStorage.getItem('scada_silent_reload') !== 'true') return;
    sessionStorage.removeItem('scada_silent_reload');
    const path = sessionStorage.getItem('scada_reload_path');
    if (path) go(path);
  }, [signedIn]);

  useEffect(() => {
    if (!signedIn || edit) return;
    const started = Date.now();
    let settings = operationSettings({});
    let lastInput = Date.now();
    let lastTurn = 0;
    getConfigs()
      .then((cfg) => {
        settings = operationSettings(cfg);
        mirrorToLocalStorage(settings, localStorage);
      })
      .catch(() => undefined);
    const onInput = () => (lastInput = Date.now());
    const events = ['pointerdown', 'keydown', 'wheel', 'pointermove'];
    events.forEach((e) => window.addEventListener(e, onInput, { passive: true }));
    const reloadTimer = setInterval(() => {
      if (!reloadDue(new Date(), started, settings)) return;
      sessionStorage.setItem('scada_silent_reload', 'true');
      sessionStorage.setItem('scada_reload_path', location.hash);
      location.reload();
    }, 30_000);
    const rotateTimer = setInterval(() => {
      if (!settings.isAutoRotateEnabled) return;
      const now = Date.now();
      if (now - lastInput < settings.autoRotateIdleMinutes * 60_000) return;
      if (now - lastTurn < settings.autoRotateIntervalSeconds * 1000) return;
      lastTurn = now;
      const p = useProjectStore.getState();
      const next = nextRotationPage(p.pages, settings.autoRotateTargetPages, p.activePageId);
      if (next) p.setActivePage(next);
    }, 1000);
    return () => {
      events.forEach((e) => window.removeEventListener(e, onInput));
      clearInterval(reloadTimer);
      clearInterval(rotateTimer);
    };
  }, [signedIn, edit]);
}
