// The alarm bar of monitoring and the footer with the servers' states.
import { useAlarmStore } from '../live/alarmStore';
import { useHealthStore } from '../live/health';
import { useSoundStore } from '../live/sounds';
import { useTagStore } from '../live/tagStore';
import { SignalState } from '../live/SignalState';
import { NetworkStatusLink } from './CommandDialogs';
import { useShellStore } from '../frame/shellStore';
import { useT } from '../messages';

export function AlarmBar() {
  const t = useT();
  const active = useAlarmStore((s) => s.active);
  const playing = useSoundStore((s) => s.playing);
  return (
    <div className="alarm-bar" data-testid="alarm-bar" data-sound={playing ?? ''}>
      <span className="alarm-bar-label">🚨{t('shell.alarmBar')}</span>
      <div className="alarm-scroll">
        {active.map((a) => (
          <span key={a.id} className={`alarm-item ${a.level === 'Critical' ? 'critical' : 'warning'}`} data-alarm-id={a.id}>
            [{t(a.level === 'Critical' ? 'shell.alarm.critical' : 'shell.alarm.warning')}] {a.msg || a._originalName}
            {!a.ack && <button onClick={() => useAlarmStore.getState().acknowledge(a.id)}>{t('shell.alarm.ack')}</button>}
          </span>
        ))}
      </div>
    </div>
  );
}

export function Footer() {
  const t = useT();
  const reachable = useHealthStore((s) => s.reachable);
  const backend = useTagStore((s) => s.backendAvailable);
  const up = reachable !== false && backend;
  const down = t('menu.footer.disconnected');
  return (
    <footer className="app-footer" data-testid="footer">
      <span>
        {t('menu.footer.server')} {up ? t('menu.footer.connected') : down}
      </span>
      <span>
        {t('menu.footer.database')} {up ? t('menu.footer.connected') : down}
      </span>
      <span>
        {t('menu.footer.comm')} {up ? t('menu.footer.running') : down}
      </span>
      <span>
        {t('menu.footer.alarm')} {up ? t('menu.footer.running') : down}
      </span>
      <SignalState />
      <NetworkStatusLink />
      <button className="footer-link" data-testid="database-manager-link" onClick={() => useShellStore.getState().openDialog('database_manager')}>
        {t('db.open')}
      </button>
    </footer>
  );
}
