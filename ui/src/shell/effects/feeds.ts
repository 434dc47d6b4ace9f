// What a signed-in window follows beside the live feeds: the version check,
// port-tag moves, acknowledged alarms of the desktop, and the sign-out of
// another window.
import { useEffect } from 'react';
import { getHealth } from '../../api/health';
import { getTagCache } from '../../api/tags';
import { useAuthStore } from '../../auth/authStore';
import { invoke, invokeQuiet, isDesktop, listen } from '../../bridge';
import { useAlarmStore } from '../../live/alarmStore';
import { PAGE_VERSION, compatibility, compatibilityToast } from '../../live/health';
import { showToast } from '../../live/toast';
import { followPortTagMoves } from '../../project/bindingRewrite';
import { followLegacyIds } from '../../project/legacyMigration';

export function useWindowFeeds(signedIn: boolean, popoutOrViewer: boolean): void {
  // Notifications and sounds never run on the sign-in screen.
  useEffect(() => {
    useAlarmStore.getState().setNotify(signedIn);
  }, [signedIn]);

  useEffect(() => {
    if (!signedIn) return;
    const stops: Array<() => void> = [];
    if (!popoutOrViewer) stops.push(followPortTagMoves(), followLegacyIds());
    if (isDesktop())
      invoke<Array<{ tag_id?: string; status?: string; ack?: unknown }>>('get_alarm_history_logs', { limit: 1000, offset: 0 })
        .then((rows) => {
          const tags = new Set((Array.isArray(rows) ? rows : []).filter((r) => r.status === 'Active' && r.ack && r.tag_id).map((r) => String(r.tag_id)));
          useAlarmStore.getState().setAckedTags(tags);
        })
        .catch(() => undefined);
    const unlisten = listen('scada-logout-broadcast', () => {
      if (popoutOrViewer) {
        invokeQuiet('restore_main_window');
        invokeQuiet('close_window');
      }
      void useAuthStore.getState().signOut();
    });
    return () => {
      stops.forEach((s) => s());
      unlisten();
    };
  }, [signedIn, popoutOrViewer]);

  // A server of another version or an old API is named once at start and again after 15 s.
  useEffect(() => {
    if (!signedIn) return;
    let stopped = false;
    const check = async () => {
      const h = await getHealth();
      let c = compatibility(h, PAGE_VERSION);
      if (c === 'old_api') {
        const probe = await getTagCache().catch(() => null);
        if (probe && probe.httpStatus !== 404 && probe.httpStatus !== 405) c = 'ok';
      }
      const toast = compatibilityToast(c, h, PAGE_VERSION);
      if (toast && !stopped) showToast({ type: 'error', duration: 0, ...toast });
    };
    void check();
    const timer = setTimeout(check, 15000);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [signedIn]);
}
