// Live signal diagnostics: every tag classified by the state of its signal,
// the project's communication health, the recent communication events, a
// forced poll and the CSV report. It reads the tag list and the cache itself
// every 2 s, so what it shows is the server's state, not a view's guess.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { forcePoll, getCommEvents } from '../../api/comm';
import { getAllTags, getTagCache } from '../../api/tags';
import { DialogFrame } from '../../frame/DialogFrame';
import { useTagStore } from '../../live/tagStore';
import { useT } from '../../messages';
import {
  STATUS_TEXT,
  csvFileName,
  csvReport,
  diagnose,
  emptyMemory,
  eventsOf,
  health,
  kindName,
  lastReceivedText,
  visibleEvents,
  visibleRows,
  type CommEvent,
  type DiagRow,
  type EventFilter,
  type SortKey,
  type View,
} from './diagnosticsLogic';
import './diagnostics.css';
import { getTagFreshness } from '../../api/tagManage';
import { freshMap } from '../tags/manage/tagManageLogic';
import { CSV_TYPE, downloadText } from '../../frame/download';

const REFRESH_MS = 2000;

const two = (n: number) => String(n).padStart(2, '0');
const clock = (ms: number) => {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
};

export function DiagnosticsView(props: { onClose: () => void }) {
  const t = useT();
  const [rows, setRows] = useState<DiagRow[]>([]);
  const [events, setEvents] = useState<CommEvent[]>([]);
  const [auto, setAuto] = useState(true);
  const [tab, setTab] = useState<'tags' | 'events'>('tags');
  const [view, setView] = useState<View>({ status: 'all', group: '', search: '', sort: 'status', reverse: false });
  const [eventFilter, setEventFilter] = useState<EventFilter>('all');
  const [eventSearch, setEventSearch] = useState('');
  const memory = useRef(emptyMemory());
  const busy = useRef(false);

  const refresh = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    try {
      const [tags, cache, ev, fresh] = await Promise.all([
        getAllTags().catch(() => null),
        getTagCache().then((c) => c.values, () => null),
        getCommEvents().catch(() => null),
        getTagFreshness().then(freshMap, () => null),
      ]);
      if (ev !== null) setEvents(eventsOf(ev));
      if (tags === null) return;
      const { values, qualities, liveAt } = useTagStore.getState();
      const out = diagnose({ tags, cache, live: { values, qualities, liveAt }, freshness: fresh, now: Date.now() }, memory.current);
      memory.current = out.memory;
      setRows(out.rows);
    } finally {
      busy.current = false;
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);
  useEffect(() => {
    if (!auto) return;
    const timer = setInterval(() => void refresh(), REFRESH_MS);
    return () => clearInterval(timer);
  }, [auto, refresh]);

  const h = useMemo(() => health(rows), [rows]);
  const groups = useMemo(() => [...new Set(rows.map((r) => r.group))].sort(), [rows]);
  const visible = useMemo(() => visibleRows(rows, view), [rows, view]);
  const shownEvents = useMemo(() => visibleEvents(events, eventFilter, eventSearch), [events, eventFilter, eventSearch]);

  const poll = async () => {
    await forcePoll().catch(() => undefined);
    window.dispatchEvent(new Event('refresh-tags'));
    await refresh();
  };
  const exportCsv = () => {
    const csv = csvReport(visible);
    if (csv !== null) downloadText(csvFileName(Date.now()), csv, CSV_TYPE);
  };
  const sortBy = (sort: SortKey) => setView((v) => ({ ...v, sort, reverse: v.sort === sort ? !v.reverse : false }));
  const arrow = (sort: SortKey) => (view.sort === sort ? (view.reverse ? ' ▲' : ' ▼') : '');

  return (
    <DialogFrame title={t('diag.title')} onClose={props.onClose} width={1180} height={760}>
      <div className="diag" data-testid="diagnostics">
        <div className="diag-health">
          <div className="diag-figure diag-percent" data-testid="diag-health">
            <span>{t('diag.health')}</span>
            <strong className={h.percent >= 90 ? 'ok' : h.percent >= 50 ? 'warn' : 'bad'}>{h.percent}%</strong>
          </div>
          <div className="diag-figure">
            <span>{t('diag.total')}</span>
            <strong>{h.total}</strong>
          </div>
          <div className="diag-figure">
            <span>{t('diag.good')}</span>
            <strong className="ok">{h.good}</strong>
          </div>
          <div className="diag-figure">
            <span>{t('diag.badOrTimeout')}</span>
            <strong className={h.bad > 0 ? 'bad' : ''} data-testid="diag-bad">{h.bad}</strong>
          </div>
          <div className="diag-actions">
            <label className="inline">
              <input type="checkbox" checked={auto} onChange={(e) => setAuto(e.target.checked)} />
              {t('diag.autoRefresh')}
            </label>
            <button onClick={() => void poll()}>{t('diag.forcePoll')}</button>
            <button onClick={exportCsv} disabled={visible.length === 0}>
              {t('diag.exportCsv')}
            </button>
          </div>
        </div>
        <div className="diag-tabs" role="tablist">
          <button role="tab" aria-selected={tab === 'tags'} className={tab === 'tags' ? 'active' : ''} onClick={() => setTab('tags')}>
            {t('diag.tab.tags')}
          </button>
          <button role="tab" aria-selected={tab === 'events'} className={tab === 'events' ? 'active' : ''} onClick={() => setTab('events')}>
            {t('diag.tab.events', events.length)}
          </button>
        </div>
        {tab === 'tags' ? (
          <>
            <div className="diag-toolbar">
              {(['all', 'bad', 'good'] as const).map((f) => (
                <button key={f} className={view.status === f ? 'active' : ''} onClick={() => setView((v) => ({ ...v, status: f }))}>
                  {f === 'all' ? t('diag.filter.all') : f === 'bad' ? t('diag.filter.bad', h.bad) : t('diag.filter.good', h.good)}
                </button>
              ))}
              <select value={view.group} onChange={(e) => setView((v) => ({ ...v, group: e.target.value }))}>
                <option value="">{t('diag.allGroups')}</option>
                {groups.map((g) => (
                  <option key={g} value={g}>
                    {g}
                  </option>
                ))}
              </select>
              <input className="diag-search" placeholder={t('diag.search')} value={view.search} onChange={(e) => setView((v) => ({ ...v, search: e.target.value }))} />
            </div>
            <div className="diag-table">
              <table>
                <thead>
                  <tr>
                    <th className="sortable" onClick={() => sortBy('status')}>
                      {t('diag.col.status')}
                      {arrow('status')}
                    </th>
                    <th>{t('diag.col.id')}</th>
                    <th className="sortable" onClick={() => sortBy('name')}>
                      {t('diag.col.name')}
                      {arrow('name')}
                    </th>
                    <th>{t('diag.col.group')}</th>
                    <th>{t('diag.col.value')}</th>
                    <th>{t('diag.col.driver')}</th>
                    <th className="sortable" onClick={() => sortBy('updated')}>
                      {t('diag.col.lastReceived')}
                      {arrow('updated')}
                    </th>
                  </tr>
                </thead>
                <tbody>
                  {visible.map((r) => (
                    <tr key={`${r.group}/${r.id}`} data-diag-id={r.id} data-status={r.status}>
                      <td>
                        <span className={`diag-status s-${r.status}`}>{t(STATUS_TEXT[r.status])}</span>
                      </td>
                      <td className="mono">{r.id}</td>
                      <td>{r.name}</td>
                      <td>{r.group}</td>
                      <td className="mono">
                        {r.value === undefined || r.value === null ? '-' : String(r.value)}
                        {r.unit ? ` ${r.unit}` : ''}
                      </td>
                      <td>{r.driver}</td>
                      <td className={r.elapsedMs !== null && r.elapsedMs >= 300_000 ? 'late' : ''}>{lastReceivedText(r.elapsedMs)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
              {visible.length === 0 && <div className="diag-empty">{t('diag.noTags')}</div>}
            </div>
          </>
        ) : (
          <>
            <p className="diag-note">{t('diag.events.note')}</p>
            <div className="diag-toolbar">
              {(['all', 'control', 'link', 'fail'] as const).map((f) => (
                <button key={f} className={eventFilter === f ? 'active' : ''} onClick={() => setEventFilter(f)}>
                  {t(`diag.events.${f}`)}
                </button>
              ))}
              <input className="diag-search" placeholder={t('diag.events.search')} value={eventSearch} onChange={(e) => setEventSearch(e.target.value)} />
            </div>
            <div className="diag-table">
              <table>
                <thead>
                  <tr>
                    <th>{t('diag.events.col.time')}</th>
                    <th>{t('diag.events.col.kind')}</th>
                    <th>{t('diag.events.col.target')}</th>
                    <th>{t('diag.events.col.message')}</th>
                    <th>{t('diag.events.col.result')}</th>
                  </tr>
                </thead>
                <tbody>
                  {shownEvents.map((e, i) => (
                    <tr key={i} data-event-kind={e.kind}>
                      <td className="mono">{clock(e.tsMs)}</td>
                      <td>{kindName(e.kind)}</td>
                      <td className="mono">{e.target}</td>
                      <td>{e.message}</td>
                      <td className={e.ok === true ? 'ok' : e.ok === false ? 'bad' : ''}>{e.ok === true ? t('diag.ok') : e.ok === false ? t('diag.failed') : '-'}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
              {shownEvents.length === 0 && <div className="diag-empty">{t('diag.events.empty')}</div>}
            </div>
          </>
        )}
      </div>
    </DialogFrame>
  );
}
