// The system event log of the desktop program: errors the programs wrote,
// each one marked resolved or not, and the whole log cleared on request.
import { useCallback, useEffect, useState } from 'react';
import { invoke, isDesktop } from '../../bridge';
import { useT } from '../../messages';
import { useConfirm } from '../../frame/Confirm';
import { logEntries, type LogEntry } from './systemLog';
import './services.css';
import '../../messages/services';

export function SystemLogDialog() {
  const t = useT();
  const [confirm, question] = useConfirm();
  const [entries, setEntries] = useState<LogEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (!isDesktop()) return;
    setEntries(null);
    setError(null);
    try {
      setEntries(logEntries(await invoke('get_system_logs')));
    } catch (e) {
      setEntries([]);
      setError(e instanceof Error ? e.message : String(e));
    }
  }, []);
  useEffect(() => void load(), [load]);

  const resolve = async (index: number) => {
    await invoke('resolve_system_log', index).catch((e: unknown) => setError(String(e)));
    await load();
  };
  const clear = async () => {
    const yes = t('maint.ok');
    if ((await confirm(t('log.clear'), t('log.clearQuestion'), [yes, t('maint.cancel')])) !== yes) return;
    await invoke('clear_system_logs').catch((e: unknown) => setError(String(e)));
    await load();
  };

  if (!isDesktop()) return <p className="svc-muted">{t('log.desktopOnly')}</p>;
  return (
    <div className="svc syslog" data-testid="system-log">
      <div className="svc-row">
        <button className="svc-btn" onClick={() => void load()}>
          {t('log.reload')}
        </button>
        <button className="svc-btn danger" disabled={!entries?.length} onClick={() => void clear()}>
          {t('log.clear')}
        </button>
      </div>
      {error && <p className="svc-error">{t('log.failed', error)}</p>}
      {entries === null ? (
        <p className="svc-muted">{t('log.loading')}</p>
      ) : entries.length === 0 ? (
        <p className="svc-ok">{t('log.empty')}</p>
      ) : (
        <ol className="syslog-list">
          {entries.map((e, i) => (
            <li key={i} className={e.resolved ? 'resolved' : ''} data-log-index={i}>
              <div className="svc-row">
                <strong className="syslog-error">{e.error || t('log.unknown')}</strong>
                <span className="svc-muted">{e.time}</span>
                {e.resolved ? (
                  <span className="syslog-badge">{t('log.resolved')}</span>
                ) : (
                  <button className="svc-btn" onClick={() => void resolve(i)}>
                    {t('log.resolve')}
                  </button>
                )}
              </div>
              <pre>{e.stack || t('log.noStack')}</pre>
              {e.componentStack && <pre className="svc-muted">{e.componentStack}</pre>}
            </li>
          ))}
        </ol>
      )}
      {question}
    </div>
  );
}
