// "데이터베이스 관리자": a read-only look at the live tags and the last stored
// alarms, and the database compaction.
import { useEffect, useMemo, useState } from 'react';
import { vacuumDb } from '../../api/alarms';
import { invoke, isDesktop } from '../../bridge';
import { DialogFrame } from '../../frame/DialogFrame';
import { useTagStore } from '../../live/tagStore';
import { showToast } from '../../live/toast';
import { useAuthStore } from '../../auth/authStore';
import { useT } from '../../messages';
import { actionsFor, sessionRole, type Role } from '../accounts/accountsLogic';
import type { StoredAlarm } from './alarmListLogic';
import './alarms.css';

const STORED_LIMIT = 200;
const text = (v: unknown) => (v === undefined || v === null ? '' : String(v));

export function DatabaseManager(props: { onClose: () => void }) {
  const t = useT();
  const [tab, setTab] = useState<'tags' | 'alarms'>('tags');
  const tagMap = useTagStore((s) => s.tagMap);
  const values = useTagStore((s) => s.values);
  const [rows, setRows] = useState<StoredAlarm[] | null | 'failed'>(null);
  const [running, setRunning] = useState(false);
  const user = useAuthStore((s) => s.user);
  const [role, setRole] = useState<Role | null>(null);
  useEffect(() => void sessionRole().then(setRole), []);
  const mayCompact = role !== null && actionsFor(role, user).configure;

  const tags = useMemo(
    () => Object.entries(tagMap ?? {}).flatMap(([group, byId]) => Object.entries(byId ?? {}).map(([id, rec]) => ({ group, id, name: text((rec as { name?: unknown }).name) }))),
    [tagMap],
  );

  useEffect(() => {
    if (tab !== 'alarms' || !isDesktop()) return;
    let stopped = false;
    setRows(null);
    invoke<StoredAlarm[]>('get_alarm_history_logs', { limit: STORED_LIMIT, offset: 0 })
      .then((r) => !stopped && setRows(Array.isArray(r) ? r : []))
      .catch(() => !stopped && setRows('failed'));
    return () => {
      stopped = true;
    };
  }, [tab]);

  const vacuum = async () => {
    setRunning(true);
    try {
      const r = await vacuumDb();
      if (r?.status === 'success') showToast({ type: 'success', message: r.message || t('db.vacuumDone') });
      else showToast({ type: 'error', message: (r?.message as string | undefined) || t('db.vacuumFailed') });
    } catch (e) {
      showToast({ type: 'error', message: t('db.vacuumRequestFailed', e instanceof Error ? e.message : String(e)) });
    } finally {
      setRunning(false);
    }
  };

  let alarmsPane;
  if (!isDesktop()) alarmsPane = <div className="alarm-note">{t('db.browser')}</div>;
  else if (rows === null) alarmsPane = <div className="alarm-note">{t('db.loading')}</div>;
  else if (rows === 'failed') alarmsPane = <div className="alarm-note">{t('db.failed')}</div>;
  else if (rows.length === 0) alarmsPane = <div className="alarm-note">{t('db.empty')}</div>;
  else
    alarmsPane = (
      <div className="db-table">
        <table>
          <thead>
            <tr>
              {(['db.col.start', 'db.col.end', 'db.col.priority', 'db.col.tag', 'db.col.message', 'db.col.status', 'db.col.ack'] as const).map((k) => (
                <th key={k}>{t(k)}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={text(r.id)}>
                <td>{text(r.start_time)}</td>
                <td>{text(r.end_time) || '-'}</td>
                <td>{text(r.priority)}</td>
                <td className="mono">{text(r.tag_id)}</td>
                <td>{text(r.message)}</td>
                <td>{text(r.status)}</td>
                <td>{r.ack ? '✓' : ''}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    );

  return (
    <DialogFrame title={t('menu.title.database_manager')} onClose={props.onClose} width={900} height={700}>
      <div className="alarm-dialog" data-testid="database-manager">
        <div className="alarm-tabs" role="tablist">
          <button role="tab" aria-selected={tab === 'tags'} className={tab === 'tags' ? 'active' : ''} onClick={() => setTab('tags')}>
            {t('db.tab.tags')}
          </button>
          <button role="tab" aria-selected={tab === 'alarms'} className={tab === 'alarms' ? 'active' : ''} onClick={() => setTab('alarms')}>
            {t('db.tab.alarms')}
          </button>
          <div className="alarm-actions">
            {mayCompact && (
              <button disabled={running} onClick={() => void vacuum()}>
                {t(running ? 'db.vacuuming' : 'db.vacuum')}
              </button>
            )}
          </div>
        </div>
        {running && (
          <div className="db-progress db-progress-busy" role="progressbar" aria-label={t('db.vacuuming')}>
            <div />
          </div>
        )}
        {tab === 'tags' ? (
          tags.length === 0 ? (
            <div className="alarm-note">{t('db.noTags')}</div>
          ) : (
            <div className="db-table">
              <table>
                <thead>
                  <tr>
                    {(['db.col.group', 'db.col.tagId', 'db.col.tagName', 'db.col.value'] as const).map((k) => (
                      <th key={k}>{t(k)}</th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {tags.map((r) => (
                    <tr key={`${r.group}/${r.id}`}>
                      <td>{r.group}</td>
                      <td className="mono">{r.id}</td>
                      <td>{r.name}</td>
                      <td>{text(values[r.id])}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )
        ) : (
          alarmsPane
        )}
        <div className="alarm-footer">{t('db.footer', STORED_LIMIT)}</div>
      </div>
    </DialogFrame>
  );
}
