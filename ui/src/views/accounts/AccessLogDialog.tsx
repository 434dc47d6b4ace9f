// "로그 기록": the sign-ins and sign-outs, and the control commands, that the
// server recorded (the last 500 of each, newest first).
import { useCallback, useEffect, useMemo, useState } from 'react';
import { getAccessLogs, getControlLogs, type LogEntry } from '../../api/accounts';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT, type MessageKey } from '../../messages';
import { accessCounts, clientText, controlCounts, modeText, valueText, visibleAccess, visibleControl, type AccessFilter, type TagTypeFilter } from './accountsLogic';
import './accounts.css';
import '../../messages/accounts';

const TYPE_FILTERS: ReadonlyArray<[TagTypeFilter, MessageKey]> = [
  ['all', 'acc.log.allTags'],
  ['BO', 'acc.log.bo'],
  ['AO', 'acc.log.ao'],
  ['VD', 'acc.log.vd'],
  ['VA', 'acc.log.va'],
];

export function AccessLogDialog(props: { onClose: () => void }) {
  const t = useT();
  const [tab, setTab] = useState<'access' | 'control'>('access');
  const [access, setAccess] = useState<LogEntry[]>([]);
  const [control, setControl] = useState<LogEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState<AccessFilter>('all');
  const [typeFilter, setTypeFilter] = useState<TagTypeFilter>('all');
  const [search, setSearch] = useState('');

  const load = useCallback(async () => {
    setError(null);
    try {
      const [a, c] = await Promise.all([getAccessLogs(), getControlLogs()]);
      setAccess(a);
      setControl(c);
    } catch (e) {
      setError(t('acc.log.failed', e instanceof Error ? e.message : String(e)));
    }
  }, [t]);
  useEffect(() => void load(), [load]);

  const ac = useMemo(() => accessCounts(access), [access]);
  const cc = useMemo(() => controlCounts(control), [control]);
  const shownAccess = useMemo(() => visibleAccess(access, filter, search), [access, filter, search]);
  const shownControl = useMemo(() => visibleControl(control, typeFilter, search), [control, typeFilter, search]);
  const str = (v: unknown) => (v === undefined || v === null ? '' : String(v));

  return (
    <DialogFrame title={t('menu.title.tools_access_log')} onClose={props.onClose} width={1100} height={720}>
      <div className="acc-log" data-testid="access-log">
        <div className="acc-tabs" role="tablist">
          <button role="tab" aria-selected={tab === 'access'} className={tab === 'access' ? 'active' : ''} onClick={() => { setTab('access'); setSearch(''); }}>
            {t('acc.log.tabAccess')}
          </button>
          <button role="tab" aria-selected={tab === 'control'} className={tab === 'control' ? 'active' : ''} onClick={() => { setTab('control'); setSearch(''); }}>
            {t('acc.log.tabControl')}
          </button>
          <button className="acc-refresh" onClick={() => void load()}>
            {t('acc.log.refresh')}
          </button>
        </div>
        {tab === 'access' ? (
          <div className="acc-counts">
            <span>{t('acc.log.all')} <strong data-count="all">{ac.all}</strong></span>
            <span>{t('acc.log.login')} <strong data-count="login">{ac.login}</strong></span>
            <span>{t('acc.log.logout')} <strong data-count="logout">{ac.logout}</strong></span>
            <select value={filter} aria-label={t('acc.log.action')} onChange={(e) => setFilter(e.target.value as AccessFilter)}>
              <option value="all">{t('acc.log.all')}</option>
              <option value="LOGIN">{t('acc.log.login')}</option>
              <option value="LOGOUT">{t('acc.log.logout')}</option>
            </select>
            <input className="acc-search" type="search" value={search} placeholder={t('acc.log.search')} onChange={(e) => setSearch(e.target.value)} />
          </div>
        ) : (
          <div className="acc-counts">
            <span>{t('acc.log.all')} <strong>{cc.all}</strong></span>
            <span>{t('acc.log.digital')} <strong>{cc.digital}</strong></span>
            <span>{t('acc.log.analog')} <strong>{cc.analog}</strong></span>
            <select value={typeFilter} aria-label={t('acc.log.tagType')} onChange={(e) => setTypeFilter(e.target.value as TagTypeFilter)}>
              {TYPE_FILTERS.map(([f, c]) => (
                <option key={f} value={f}>
                  {t(c)}
                </option>
              ))}
            </select>
            <input className="acc-search" type="search" value={search} placeholder={t('acc.log.searchControl')} onChange={(e) => setSearch(e.target.value)} />
          </div>
        )}
        {error && <div className="acc-error">{error}</div>}
        <div className="acc-table">
          {tab === 'access' ? (
            <table>
              <thead>
                <tr>
                  <th>{t('acc.log.time')}</th>
                  <th>{t('acc.log.action')}</th>
                  <th>{t('acc.log.user')}</th>
                  <th>{t('acc.log.mode')}</th>
                  <th>{t('acc.log.client')}</th>
                </tr>
              </thead>
              <tbody>
                {shownAccess.map((l, i) => (
                  <tr key={`${str(l.id)}-${i}`} data-log-user={str(l.user_id)} data-log-action={str(l.action)}>
                    <td>{str(l.timestamp)}</td>
                    <td className={l.action === 'LOGIN' ? 'acc-in' : 'acc-out'}>{t(l.action === 'LOGIN' ? 'acc.log.login' : 'acc.log.logout')}</td>
                    <td>{str(l.user_id)}</td>
                    <td>{modeText(l.mode)}</td>
                    <td>{clientText(l)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <table>
              <thead>
                <tr>
                  <th>{t('acc.log.time')}</th>
                  <th>{t('acc.log.user')}</th>
                  <th>{t('acc.log.tagType')}</th>
                  <th>{t('acc.log.tagId')}</th>
                  <th>{t('acc.log.value')}</th>
                  <th>{t('acc.log.feedback')}</th>
                </tr>
              </thead>
              <tbody>
                {shownControl.map((l, i) => (
                  <tr key={`${str(l.id)}-${i}`}>
                    <td>{str(l.timestamp)}</td>
                    <td>{str(l.user_id)}</td>
                    <td>{valueText(l.tag_type)}</td>
                    <td className="mono">{valueText(l.tag_id)}</td>
                    <td>
                      {valueText(l.prev_value)} → {valueText(l.new_value)}
                    </td>
                    <td>{valueText(l.feedback)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {(tab === 'access' ? shownAccess : shownControl).length === 0 && <div className="acc-note">{t('acc.log.empty')}</div>}
        </div>
        <div className="acc-footer">{t('acc.log.shown', (tab === 'access' ? shownAccess : shownControl).length)}</div>
      </div>
    </DialogFrame>
  );
}
