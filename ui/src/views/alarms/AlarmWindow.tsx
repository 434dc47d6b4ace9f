// The alarm window ("popout_alarm", or a browser window opened with
// ?alarm=true): the alarms seen since it opened and, in the desktop program,
// the alarms stored in the project database. It keeps its own feed of the
// alarm stream, without notifications or sounds, and closes when any window
// signs out.
import { useCallback, useEffect, useState } from 'react';
import { useAuthStore } from '../../auth/authStore';
import { invoke, invokeQuiet, isDesktop, listen } from '../../bridge';
import { followOtherWindowsAcks, useAlarmStore } from '../../live/alarmStore';
import { startAlarmStream } from '../../live/alarmStream';
import { useT } from '../../messages';
import { AlarmList } from './AlarmList';
import { rulesOfSetting, storedRows, type AlarmRow, type StoredAlarm } from './alarmListLogic';

function closeWindow(): void {
  if (isDesktop()) invokeQuiet('close_window');
  else window.close();
}

export function AlarmWindow() {
  const t = useT();
  const signedIn = useAuthStore((s) => s.signedIn);
  const restoring = useAuthStore((s) => s.restoring);
  // The desktop program's windows reach the loopback server without a session.
  const live = isDesktop() || signedIn;
  const history = useAlarmStore((s) => s.history);
  const [tab, setTab] = useState<'current' | 'stored'>('current');
  const [stored, setStored] = useState<AlarmRow[] | null>(null);

  useEffect(() => {
    if (!isDesktop()) void useAuthStore.getState().restore();
    return listen('scada-logout-broadcast', closeWindow);
  }, []);

  useEffect(() => {
    if (!live) return;
    useAlarmStore.getState().setNotify(false);
    const stops = [startAlarmStream(), followOtherWindowsAcks()];
    return () => stops.forEach((s) => s());
  }, [live]);

  const loadStored = useCallback(async () => {
    setStored(null);
    try {
      const rules = rulesOfSetting(await invoke<unknown>('get_user_settings', { key: 'scada_alarms' }).catch(() => null));
      const rows = await invoke<StoredAlarm[]>('get_alarm_history_logs', { limit: 1000, offset: 0 });
      setStored(storedRows(Array.isArray(rows) ? rows : [], rules));
    } catch {
      setStored([]);
    }
  }, []);

  const openTab = (next: 'current' | 'stored') => {
    setTab(next);
    if (next === 'stored' && isDesktop()) void loadStored();
  };
  const ack = (id: string) => {
    useAlarmStore.getState().acknowledge(id);
    if (tab === 'stored') setStored((rows) => rows?.map((r) => (r.originalAlarmId === id ? { ...r, acknowledged: true } : r)) ?? rows);
  };

  if (!live)
    return <div className="alarm-window">{restoring ? null : <div className="alarm-note">{t('alarms.window.signedOut')}</div>}</div>;

  return (
    <div className="alarm-window" data-testid="alarm-window">
      <div className="alarm-tabs" role="tablist">
        <button role="tab" aria-selected={tab === 'current'} className={tab === 'current' ? 'active' : ''} onClick={() => openTab('current')}>
          {t('alarms.window.current')}
        </button>
        <button role="tab" aria-selected={tab === 'stored'} className={tab === 'stored' ? 'active' : ''} onClick={() => openTab('stored')}>
          {t('alarms.window.stored')}
        </button>
        <div className="alarm-actions">
          {tab === 'current' && (
            <button title={t('alarms.window.clearHint')} onClick={() => useAlarmStore.getState().clearHistory()}>
              {t('alarms.window.clear')}
            </button>
          )}
          <button
            onClick={() => {
              useAlarmStore.getState().acknowledgeAll();
              closeWindow();
            }}
          >
            {t('alarms.window.ackAll')}
          </button>
        </div>
      </div>
      {tab === 'current' ? (
        <AlarmList rows={history} empty={t('alarms.window.emptyCurrent')} onAck={ack} testId="alarm-current" />
      ) : !isDesktop() ? (
        <div className="alarm-note">{t('alarms.window.storedDesktopOnly')}</div>
      ) : stored === null ? (
        <div className="alarm-note">{t('alarms.window.loading')}</div>
      ) : (
        <AlarmList rows={stored} cleared empty={t('alarms.window.emptyStored')} onAck={ack} testId="alarm-stored" />
      )}
    </div>
  );
}
