// A page that holds a full-page dashboard (or a web page plug-in) shows it
// over the whole page area instead of the canvas. Numbers and states come
// only from the tags linked in the component's settings; alarms are the
// active alarm list.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { request } from '../../api/client';
import { go, useShellStore } from '../../frame/shellStore';
import { useAlarmStore } from '../../live/alarmStore';
import { useLiveSnapshot } from '../../canvas/liveValues';
import { indexTags } from '../../pages/values';
import type { Page, PageComponent } from '../../pages/model';
import { t } from '../../messages';
import { useProjectStore } from '../../project/projectStore';
import { useEditorStore } from '../graphic/editorStore';
import {
  DASHBOARDS,
  alarmSummary,
  clockText,
  dashAlarms,
  defectRate,
  hubLog,
  isDashboard,
  levelText,
  metricSlots,
  navTarget,
  optionsOf,
  planAchievement,
  ringValue,
  stateShares,
  statusSlots,
  STATE_TEXT,
  type AuditEntry,
  type DashAlarm,
  type DashboardType,
  type MetricSlot,
  type Options,
  type StatusSlot,
} from './dashboardLogic';
import { DashboardSettings } from './DashboardSettings';
import { PluginFrame } from './PluginFrame';
import './dashboards.css';
import '../../messages/energy';

function useClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, []);
  return now;
}

export function TakeoverPage(props: { page: Page; component: PageComponent; edit: boolean }) {
  const { component: c } = props;
  if (c.type === '_plugin_iframe') return <PluginFrame url={c.url ?? optionsOf(c).url} />;
  if (!isDashboard(c.type)) return null;
  return <Dashboard type={c.type} page={props.page} component={c} edit={props.edit} />;
}

function Dashboard(props: { type: DashboardType; page: Page; component: PageComponent; edit: boolean }) {
  const { type, component: c } = props;
  // The live store at most once a second; alarms as they change.
  const live = useLiveSnapshot(true);
  const active = useAlarmStore((s) => s.active);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const o = optionsOf(c);
  const snap = useMemo(() => ({ alarms: dashAlarms(active, Date.now()) }), [active]);
  const read = useCallback((id: string) => (id in live.values ? live.values[id] : (live.index ?? indexTags(live.tagMap)).get(id)?.value), [live]);
  const metrics = useMemo(() => metricSlots(type, o, read), [type, o, read]);
  const statuses = useMemo(() => statusSlots(type, o, read, snap.alarms), [type, o, read, snap.alarms]);
  const save = (options: Options) =>
    useEditorStore.getState().changeComponents(props.page.id, (list) => list.map((x) => (x.id === c.id ? { ...x, options } : x)));
  const title = (
    <h1
      className={`dash-title${props.edit ? ' editable' : ''}`}
      title={props.edit ? t('dash.titleHint') : undefined}
      onClick={() => props.edit && setSettingsOpen(true)}
      data-testid="dash-title"
    >
      {String(o.mainTitle ?? '') || DEFAULT_TITLES[type]}
    </h1>
  );
  const view: DashView = { type, o, metrics, statuses, alarms: snap.alarms, title };
  return (
    <div className={`dash dash-${type.slice(8)}`} data-dashboard={type} data-testid="dashboard">
      {type === '_native_smart_building' ? <SmartBuilding v={view} pages={useProjectStore.getState().pages} /> : <Layout v={view} />}
      {settingsOpen && <DashboardSettings type={type} options={o} onSave={save} onClose={() => setSettingsOpen(false)} />}
    </div>
  );
}

// Default captions stand in for the stored mainTitle, as the page would store them.
export const DEFAULT_TITLES: Readonly<Record<DashboardType, string>> = {
  _native_cyber: '통합 관제',
  _native_matrix: '상태 보드',
  _native_dystopia_city: '도시 현황',
  _native_building_twin: '빌딩 감시',
  _native_data_core: '자료 보관',
  _native_apartment: '세대 관제',
  _native_smart_factory: '공장 현황',
  _native_tactical_console: '설비 콘솔',
  _native_smart_building: '빌딩 허브',
};

interface DashView {
  type: DashboardType;
  o: Options;
  metrics: MetricSlot[];
  statuses: StatusSlot[];
  alarms: DashAlarm[];
  title: ReactNode;
}

const str = (o: Options, k: string, d = '') => (typeof o[k] === 'string' && o[k] ? (o[k] as string) : d);

function Clock() {
  const now = useClock();
  return <span className="dash-clock">{clockText(now)}</span>;
}

function Metric(props: { s: MetricSlot }) {
  return (
    <div className="dash-metric" data-slot={props.s.k} data-tag={props.s.tag || undefined}>
      <span className="dash-metric-label">{props.s.label}</span>
      <strong className="dash-metric-value">{props.s.text}</strong>
    </div>
  );
}

function Statuses(props: { list: StatusSlot[]; empty?: string }) {
  if (props.list.length === 0) return props.empty ? <p className="dash-muted">{props.empty}</p> : null;
  return (
    <ul className="dash-statuses">
      {props.list.map((s) => (
        <li key={s.k} data-status-slot={s.k} data-state={s.state}>
          <span>{s.label}</span>
          <b className={`dash-state ${s.state}`}>{t(STATE_TEXT[s.state])}</b>
        </li>
      ))}
    </ul>
  );
}

function AlarmLines(props: { alarms: DashAlarm[]; max: number; none: string; more?: boolean }) {
  const shown = props.alarms.slice(0, props.max);
  if (shown.length === 0) return <p className="dash-muted">{props.none}</p>;
  return (
    <ul className="dash-alarms">
      {shown.map((a) => (
        <li key={a.id} className={a.level} data-alarm={a.id}>
          <span className="dash-alarm-time">{clockText(a.at)}</span> {a.message}
        </li>
      ))}
      {props.more && props.alarms.length > props.max && <li className="dash-muted">{t('dash.more', props.alarms.length - props.max)}</li>}
    </ul>
  );
}

function Panel(props: { title?: string; children: ReactNode; className?: string }) {
  return (
    <section className={`dash-panel ${props.className ?? ''}`}>
      {props.title && <h2>{props.title}</h2>}
      {props.children}
    </section>
  );
}

function Layout(props: { v: DashView }) {
  const { type, o, metrics, statuses, alarms, title } = props.v;
  const sum = alarmSummary(alarms);
  const sub = str(o, 'subTitle');
  const header = (
    <header className="dash-header">
      <div>
        {title}
        {sub && <p className="dash-sub">{sub}</p>}
      </div>
      <div className="dash-header-right">
        <span className={`dash-alarm-count ${sum.worst}`} data-testid="dash-alarm-count">
          {t('dash.count', sum.total, sum.unacknowledged)}
        </span>
        <Clock />
      </div>
    </header>
  );
  switch (type) {
    case '_native_cyber':
      return (
        <>
          {header}
          <div className="dash-grid cols-3">
            <Panel title={str(o, 'panel1Title', 'SYSTEM CORE')}>
              {metrics.map((s) => (
                <Metric key={s.k} s={s} />
              ))}
            </Panel>
            <Panel title={str(o, 'threatTitle', 'THREAT LEVEL')}>
              <div className={`dash-level ${sum.worst}`} data-testid="dash-level">
                {levelText(sum.worst)}
              </div>
              <p className="dash-muted">{t('dash.unacked', sum.unacknowledged)}</p>
              {str(o, 'locationText') && <p className="dash-location">{str(o, 'locationText')}</p>}
              {str(o, 'btnText') && <button className="dash-button">{str(o, 'btnText')}</button>}
            </Panel>
            <Panel title={str(o, 'panel2Title', 'EVENT STREAM')}>
              <AlarmLines alarms={alarms} max={5} none={t('dash.noneCyber')} more />
            </Panel>
          </div>
        </>
      );
    case '_native_matrix':
      return (
        <>
          {header}
          <div className="dash-grid cols-3">
            <Panel title={str(o, 'leftPanelTitle', 'METRICS')}>
              {metrics.map((s) => (
                <Metric key={s.k} s={s} />
              ))}
            </Panel>
            <Panel className="dash-core">
              <div className="dash-core-ring">{str(o, 'centerCoreLabel', 'CORE')}</div>
              <p className="dash-system-status">{alarms.length === 0 ? str(o, 'systemStatus', 'ALL SYSTEMS NOMINAL') : `${alarms[0].message}`}</p>
            </Panel>
            <Panel title={str(o, 'rightPanelTitle', 'EQUIPMENT')}>
              <Statuses list={statuses} empty={t('dash.noEquipment')} />
            </Panel>
          </div>
          <footer className="dash-ticker">
            <b>{str(o, 'bottomTickerLabel', 'ALERTS')}</b> {alarms.length === 0 ? '-' : alarms.map((a) => a.message).join(' · ')}
          </footer>
        </>
      );
    case '_native_building_twin': {
      const shares = stateShares(statuses);
      return (
        <>
          {header}
          <div className="dash-grid cols-3">
            <Panel title={str(o, 'leftPanelTitle', 'BUILDING')}>
              {metrics.map((s) => (
                <Metric key={s.k} s={s} />
              ))}
            </Panel>
            <Panel title={str(o, 'rightPanelTitle', t('dash.equipment'))}>
              <Statuses list={statuses} empty={t('dash.noEquipment')} />
              <p className="dash-shares" data-testid="dash-shares">
                {t('dash.shares', shares.run, shares.stop, shares.alarm, shares.unknown)}
              </p>
            </Panel>
            <Panel title={t('dash.twinAlarms', sum.total, sum.critical, sum.unacknowledged)}>
              <AlarmLines alarms={alarms} max={3} none={t('dash.noAlarms')} />
            </Panel>
          </div>
        </>
      );
    }
    case '_native_smart_factory': {
      const [m1, m2, m3, plan, prod, defects, m7, m8] = metrics;
      const run = statuses.filter((s) => s.state === 'run').length;
      return (
        <>
          {header}
          <nav className="dash-tabs">
            {[1, 2, 3, 4].map((k) => (
              <span key={k} className={k === 1 ? 'active' : ''}>
                {str(o, `nav${k}`, t((['dash.nav1', 'dash.nav2', 'dash.nav3', 'dash.nav4'] as const)[k - 1]))}
              </span>
            ))}
          </nav>
          <div className="dash-grid cols-3">
            <Panel title={t('dash.oee')}>
              <div className="dash-rings">
                {[m1, m2, m3].map((s) => (
                  <Ring key={s.k} s={s} />
                ))}
              </div>
            </Panel>
            <Panel title={t('dash.plan')}>
              <strong className="dash-big" data-testid="dash-plan">
                {t('dash.planValue', planAchievement(plan.value, prod.value))}
              </strong>
              <Metric s={plan} />
              <Metric s={prod} />
            </Panel>
            <Panel title={defects.label}>
              <strong className="dash-big" data-testid="dash-defect">
                {t('dash.defectValue', defectRate(defects.value, prod.value))}
              </strong>
              <Metric s={defects} />
              {m7.tag && <Metric s={m7} />}
              {m8.tag && <Metric s={m8} />}
            </Panel>
            <Panel title={t('dash.equipment')} className="span-2">
              {statuses.length === 0 ? (
                <p className="dash-muted">{t('dash.noEquipment')}</p>
              ) : (
                <table className="dash-table">
                  <thead>
                    <tr>
                      <th>{t('dash.col.equipment')}</th>
                      <th>{t('dash.col.state')}</th>
                    </tr>
                  </thead>
                  <tbody>
                    {statuses.map((s) => (
                      <tr key={s.k} data-status-slot={s.k} data-state={s.state}>
                        <td>{s.label}</td>
                        <td className={`dash-state ${s.state}`}>{t(STATE_TEXT[s.state])}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
              <p className="dash-muted">{t('dash.running', statuses.length ? Math.round((run / statuses.length) * 100) : 0)}</p>
            </Panel>
            <Panel title={t('dash.activeAlarms', sum.unacknowledged)}>
              <AlarmLines alarms={alarms} max={8} none={t('dash.noAlarms')} />
            </Panel>
          </div>
        </>
      );
    }
    default: {
      // Dystopia city, data core, apartment and tactical console: their slots, statuses and alarms.
      const none = type === '_native_apartment' ? t('dash.noAlarmsShort') : t('dash.noAlarms');
      return (
        <>
          {header}
          <div className="dash-grid cols-2">
            <Panel title={str(o, 'leftPanelTitle', type === '_native_tactical_console' ? 'SYSTEMS' : t('dash.metrics'))}>
              <div className="dash-metrics">
                {metrics.map((s) => (
                  <Metric key={s.k} s={s} />
                ))}
              </div>
              {DASHBOARDS[type].statuses > 0 && <Statuses list={statuses} empty={t('dash.noEquipment')} />}
            </Panel>
            <Panel title={str(o, 'rightPanelTitle', t('dash.alarm'))}>
              <AlarmLines alarms={alarms} max={8} none={none} />
            </Panel>
          </div>
        </>
      );
    }
  }
}

function Ring(props: { s: MetricSlot }) {
  const v = ringValue(props.s.value);
  const r = 34;
  const len = 2 * Math.PI * r;
  return (
    <figure className="dash-ring" data-slot={props.s.k}>
      <svg viewBox="0 0 80 80" width="96" height="96">
        <circle cx="40" cy="40" r={r} className="track" />
        <circle cx="40" cy="40" r={r} className="fill" strokeDasharray={`${(len * v) / 100} ${len}`} transform="rotate(-90 40 40)" />
        <text x="40" y="45" textAnchor="middle">
          {props.s.value === null ? '-' : `${v}%`}
        </text>
      </svg>
      <figcaption>{props.s.label}</figcaption>
    </figure>
  );
}

function SmartBuilding(props: { v: DashView; pages: Page[] }) {
  const { o, title } = props.v;
  const [audit, setAudit] = useState<AuditEntry[]>([]);
  useEffect(() => {
    const read = () =>
      void request<{ logs?: AuditEntry[] }>('GET', '/control-logs', { timeoutMs: 5000 }).then(
        (r) => setAudit(Array.isArray(r.body?.logs) ? r.body.logs : []),
        () => undefined,
      );
    read();
    const id = setInterval(read, 10000);
    return () => clearInterval(id);
  }, []);
  // The hub follows the active alarm list itself.
  const live = useAlarmStore((s) => s.active);
  const hubAlarms = useMemo(() => dashAlarms(live, Date.now()), [live]);
  const hubSum = alarmSummary(hubAlarms);
  const log = hubLog(hubAlarms, audit);
  const count = Math.min(6, Math.max(0, Number(o.navCount ?? 6) || 0));
  const image = str(o, 'siteImage');
  const open = (target: string) => {
    const t = navTarget(target);
    if (!t) return;
    if ('view' in t) go(`#/monitor/${t.view}`);
    else if (props.pages.some((p) => p.id === t.page)) {
      useProjectStore.getState().setActivePage(t.page);
      useShellStore.getState().visitPage(t.page);
    }
  };
  return (
    <>
      <header className="dash-header">
        {title}
        <div className="dash-header-right">
          <button className={`dash-alarm-button${hubSum.unacknowledged > 0 ? ' pulsing' : ''}`} onClick={() => useShellStore.getState().openDialog('alarm_history')} data-testid="hub-alarm-button">
            {t('dash.hub.alarms')} <b>{hubSum.unacknowledged}</b>
          </button>
          <Clock />
        </div>
      </header>
      <div className="dash-hub">
        <aside className="dash-hub-side">
          <button onClick={() => go('#/monitor/trend')}>{t('dash.hub.trend')}</button>
          <button onClick={() => go('#/monitor/schedule')}>{t('dash.hub.schedule')}</button>
        </aside>
        <div className="dash-hub-site">{image ? <img src={image} alt="" /> : <div className="dash-hub-default">{DEFAULT_TITLES._native_smart_building}</div>}</div>
        <div className="dash-hub-cards">
          {Array.from({ length: count }, (_, i) => {
            const k = i + 1;
            const label = str(o, `nav${k}Label`);
            const target = str(o, `nav${k}Target`);
            return (
              <button key={k} className={`dash-hub-card${!label && !target ? ' empty' : ''}`} data-nav={k} onClick={() => open(target)}>
                {!label && !target ? 'Empty Slot' : label || t('dash.hub.detail')}
              </button>
            );
          })}
        </div>
        <Panel title={t('dash.hub.log')} className="dash-hub-log">
          {log.length === 0 ? (
            <p className="dash-muted">{t('dash.hub.empty')}</p>
          ) : (
            <ul className="dash-alarms">
              {log.map((l, i) => (
                <li key={i} className={l.kind}>
                  <span className="dash-alarm-time">{clockText(l.at || null)}</span> {l.text}
                </li>
              ))}
            </ul>
          )}
        </Panel>
      </div>
    </>
  );
}
