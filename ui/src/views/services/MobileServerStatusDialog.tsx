// Watches the running mobile server: its status every 3 s with the response
// time of each poll, the edge settings, the tags it sends, the backend's
// read routes, and an illustration of the pushes while it runs.
import { useEffect, useRef, useState } from 'react';
import { request, type Envelope } from '../../api/client';
import { exposedTags } from '../../api/services';
import { useT } from '../../messages';
import { KEYS, intervalText, snapIntervalS } from './edgeSettings';
import { endpoints, readLocal, readSiteKey } from './mobileSettings';
import { ACTIVITY_LINES, activityLine, mobileStatus, pushResponse, responsePath, uptimeParts, type MobileStatus, type PushTag } from './statusLogic';
import './services.css';
import '../../messages/services';

const POLL_MS = 3000;
const ACTIVITY_MS = 1500;
const COPIED_MS = 1500;

const ROUTE_GROUPS: ReadonlyArray<[string, ReadonlyArray<[string, string?]>]> = [
  ['mst.group.server', [['/health'], ['/api/health'], ['/api/comm-status'], ['/api/lock-info'], ['/api/plugins']]],
  ['mst.group.tags', [['/api/tags'], ['/api/tags/count'], ['/api/tags/by-type/{tag_type}', 'modbus | bacnet | virtual | restapi'], ['/api/tag-history']]],
  ['mst.group.schedule', [['/api/schedules'], ['/api/schedule/{schedule_id}']]],
  ['mst.group.logs', [['/api/control-logs'], ['/api/access-logs']]],
  ['mst.group.settings', [['/api/configs'], ['/api/users'], ['/api/project-file'], ['/api/rtu-blocks']]],
];

const clock = () => new Date().toTimeString().slice(0, 8);

export function MobileServerStatusDialog() {
  const t = useT();
  const [status, setStatus] = useState<MobileStatus | null>(null);
  const [times, setTimes] = useState<number[]>([]);
  const [tab, setTab] = useState<'tags' | 'api'>('tags');
  const [tags, setTags] = useState<PushTag[] | null>(null);
  const [keySet, setKeySet] = useState<boolean | null>(null);
  const [lines, setLines] = useState<string[]>([]);
  const [copied, setCopied] = useState<string | null>(null);
  const wasRunning = useRef(false);
  const tagsRef = useRef<PushTag[]>([]);

  useEffect(() => {
    let alive = true;
    const poll = async () => {
      const t0 = performance.now();
      try {
        const r = await request<Envelope | null>('GET', '/mobile-server/status', { timeoutMs: 5000 });
        if (!alive) return;
        const ok = r.status === 200 && r.body?.status === 'success';
        setTimes((l) => pushResponse(l, ok ? performance.now() - t0 : null));
        if (ok) setStatus(mobileStatus(r.body));
      } catch {
        if (alive) setTimes((l) => pushResponse(l, null));
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), POLL_MS);
    void readSiteKey().then((k) => alive && setKeySet(k !== null));
    exposedTags()
      .then((map) => {
        const list: PushTag[] = [];
        for (const byKey of Object.values(map)) for (const [k, r] of Object.entries(byKey ?? {})) list.push({ alias: typeof r.alias === 'string' ? r.alias : '', name: typeof r.name === 'string' && r.name ? r.name : k, value: r.value });
        tagsRef.current = list;
        if (alive) setTags(list);
      })
      .catch(() => alive && setTags([]));
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  const running = status?.isRunning ?? false;
  useEffect(() => {
    if (!running) {
      if (wasRunning.current) setLines((l) => [...l, t('mst.stoppedLine')].slice(-ACTIVITY_LINES));
      wasRunning.current = false;
      return;
    }
    wasRunning.current = true;
    const timer = setInterval(() => {
      const line = activityLine(clock(), tagsRef.current, Math.random) ?? t('mst.waiting', clock());
      setLines((l) => [...l, line].slice(-ACTIVITY_LINES));
    }, ACTIVITY_MS);
    return () => clearInterval(timer);
  }, [running, t]);

  const copy = (path: string) => {
    const url = `http://${status?.localIp ?? '127.0.0.1'}:${status?.port ?? 8080}${path}`;
    void navigator.clipboard?.writeText(url).catch(() => undefined);
    setCopied(path);
    setTimeout(() => setCopied((c) => (c === path ? null : c)), COPIED_MS);
  };

  const e = endpoints();
  const iv = intervalText(snapIntervalS(readLocal(KEYS.interval)));
  const [upKey, upValues] = uptimeParts(status?.uptime ?? 0);
  const last = times.at(-1);

  return (
    <div className="svc mstatus" data-testid="mobile-status" data-running={status ? String(running) : undefined}>
      <div className={`svc-state ${running ? 'on' : 'off'}`}>
        <span className={`svc-light ${running ? 'blink' : ''}`} />
        <strong>{running ? t('mob.running') : t('mob.stopped')}</strong>
      </div>
      <div className="mstatus-figures">
        <Figure label={t('mst.port')} value={status?.port ?? 8080} />
        <Figure label={t('mst.clients')} value={status?.connectedClients ?? 0} />
        <Figure label={t('mst.uptime')} value={t(upKey, ...upValues)} />
        <Figure label={t('mst.requests')} value={status?.totalRequests ?? 0} />
        <Figure label={t('mst.localIp')} value={status?.localIp ?? '127.0.0.1'} />
        <div className="mstatus-figure">
          <span>{t('mst.response')}</span>
          <strong>{last === undefined ? '-' : last < 0 ? t('mst.failed') : t('mst.ms', last)}</strong>
          <svg width="160" height="28" viewBox="0 0 160 28" aria-hidden="true">
            <path d={responsePath(times, 160, 26)} fill="none" stroke="var(--accent)" strokeWidth="1.5" transform="translate(0,1)" />
          </svg>
        </div>
      </div>
      <div className="mstatus-edge">
        <strong>{t('mst.edge')}</strong>
        <code>{e.telemetry}</code>
        <code>{e.alarms}</code>
        <code>{e.heartbeat}</code>
        <span>
          {t('mst.interval')}: {iv.unit === 'm' ? t('mob.push.m', iv.n) : t('mob.push.s', iv.n)} · {keySet ? t('mst.keySet') : t('mst.keyUnset')}
        </span>
      </div>
      <div className="mstatus-main">
        <div className="mstatus-left">
          <div className="svc-tabs left" role="tablist">
            <button role="tab" aria-selected={tab === 'tags'} className={tab === 'tags' ? 'active' : ''} onClick={() => setTab('tags')}>
              {t('mst.tab.tags')}
            </button>
            <button role="tab" aria-selected={tab === 'api'} className={tab === 'api' ? 'active' : ''} onClick={() => setTab('api')}>
              {t('mst.tab.api')}
            </button>
          </div>
          {tab === 'tags' ? (
            <div className="svc-table">
              <p className="svc-muted pad">{t('mst.tagsHint')}</p>
              {tags !== null && tags.length === 0 ? (
                <p className="svc-muted pad">{t('mst.noTags')}</p>
              ) : (
                <table>
                  <tbody>
                    {(tags ?? []).map((x) => (
                      <tr key={x.alias + x.name} data-sent-tag={x.alias}>
                        <td>{x.alias}</td>
                        <td>{x.name}</td>
                        <td className="num">{x.value === null || x.value === undefined ? '-' : String(x.value)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
            </div>
          ) : (
            <div className="svc-table mstatus-api">
              {ROUTE_GROUPS.map(([group, routes]) => (
                <section key={group}>
                  <strong>{t(group as 'mst.group.server')}</strong>
                  {routes.map(([path, hint]) => (
                    <div key={path} className="svc-row">
                      <code className="grow">GET {path}</code>
                      {hint && <span className="svc-muted">{hint}</span>}
                      <button className="svc-btn" onClick={() => copy(path)}>
                        {copied === path ? t('mst.copied') : t('mst.copy')}
                      </button>
                    </div>
                  ))}
                </section>
              ))}
            </div>
          )}
        </div>
        <div className="mstatus-activity">
          <strong>{t('mst.activity')}</strong>
          <pre data-testid="mobile-activity">{lines.join('\n')}</pre>
        </div>
      </div>
    </div>
  );
}

function Figure(props: { label: string; value: string | number }) {
  return (
    <div className="mstatus-figure">
      <span>{props.label}</span>
      <strong>{props.value}</strong>
    </div>
  );
}
