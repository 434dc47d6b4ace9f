// The live feeds (started and stopped in one place), and what runs in monitoring only: the native engine of the
// desktop program's main window, and the communication status with its notices.
import { useEffect } from 'react';
import { getCommStatus } from '../../api/comm';
import { isDesktop } from '../../bridge';
import { useShellStore } from '../../frame/shellStore';
import { useAlarmStore } from '../../live/alarmStore';
import { syncLiveFeeds } from '../../live/feeds';
import { startEngine } from '../../live/nativeEngine';
import { showToast } from '../../live/toast';
import { t } from '../../messages';

export function useMonitoringFeeds(signedIn: boolean, edit: boolean, label: string): void {
  // The one start and stop point of every live feed.
  const liveInEditor = useShellStore((s) => s.liveMonitoring);
  useEffect(() => syncLiveFeeds({ signedIn, editRoute: edit, liveInEditor }), [signedIn, edit, liveInEditor]);

  // The desktop program's main window starts the native engine when that engine mode is chosen.
  useEffect(() => {
    if (!signedIn || edit || !isDesktop() || label !== 'main') return;
    if (localStorage.getItem('scada_engine_mode') !== 'native') return;
    void startEngine({ alreadyMonitoring: true, force: false });
  }, [signedIn, edit, label]);

  // Communication status every 5 s.
  useEffect(() => {
    if (!signedIn || edit) return;
    let warned = false;
    const timer = setInterval(async () => {
      const s = await getCommStatus();
      useAlarmStore.getState().setCommStatus(s);
      if (!s || s.connected === undefined) return;
      const down = s.connected === false && (s.fail_count ?? 0) > 2;
      if (down && !warned) {
        warned = true;
        showToast({ type: 'error', label: t('shell.comm.downLabel'), duration: 10000, message: t('shell.comm.failCount', s.error || t('shell.comm.down'), s.fail_count) });
      } else if (!down && warned && s.connected) {
        warned = false;
        showToast({ type: 'success', label: t('shell.comm.upLabel'), duration: 5000, message: t('shell.comm.up') });
      }
    }, 5000);
    return () => clearInterval(timer);
  }, [signedIn, edit]);
}
