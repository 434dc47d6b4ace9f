// Request and error counters of every field link and device of one
// protocol, read from the engine every 2 s while the dialog is open.
import { Fragment, useCallback, useEffect, useRef, useState } from 'react';
import { getConfigs } from '../../api/configs';
import { commStats, resetCommStats } from '../../api/services';
import { useT } from '../../messages';
import { buildTree, enabledTypes, lastAnswer, readSuccess, statsOf, statsRoute, statusOf, type NetRow, type StatRow } from './network';
import './services.css';
import '../../messages/services';

const REFRESH_MS = 2000;

export function NetworkStatusDialog() {
  const t = useT();
  const [configs, setConfigs] = useState<Record<string, unknown> | null>(null);
  const [protocol, setProtocol] = useState('rtu');
  const [stats, setStats] = useState<StatRow[]>([]);
  const [now, setNow] = useState(Date.now());
  const generation = useRef(0);

  useEffect(() => {
    getConfigs()
      .then((c) => {
        setConfigs(c);
        setProtocol(enabledTypes(c.commType)[0] ?? 'rtu');
      })
      .catch(() => setConfigs({}));
  }, []);

  const route = statsRoute(protocol);
  const refresh = useCallback(async () => {
    if (!route) return;
    const mine = generation.current;
    const r = await commStats(route).catch(() => null);
    // A reply that left before a reset or a protocol change is stale.
    if (r && r.status === 200 && mine === generation.current) setStats(statsOf(r.body));
    setNow(Date.now());
  }, [route]);

  useEffect(() => {
    generation.current++;
    setStats([]);
    if (!route || configs === null) return;
    void refresh();
    const timer = setInterval(() => void refresh(), REFRESH_MS);
    return () => clearInterval(timer);
  }, [route, configs, refresh]);

  const reset = async () => {
    if (!route) return;
    generation.current++;
    setStats([]);
    await resetCommStats(route).catch(() => undefined);
  };

  const types = configs ? enabledTypes(configs.commType) : [];
  const rows = configs ? buildTree(protocol, configs, route ? stats : []) : [];

  return (
    <div className="svc net" data-testid="network-status">
      <div className="svc-row net-head">
        <div>
          <strong>{t('net.protocols', types.length ? types.map((x) => x.toUpperCase()).join(', ') : '-')}</strong>
          <div className="svc-muted">{t('net.subtitle')}</div>
        </div>
        {types.length > 1 && (
          <label className="inline">
            <span>{t('net.protocol')}</span>
            <select value={protocol} onChange={(e) => setProtocol(e.target.value)}>
              {types.map((x) => (
                <option key={x} value={x}>
                  {x.toUpperCase()}
                </option>
              ))}
            </select>
          </label>
        )}
        {route && (
          <button className="svc-btn" onClick={() => void reset()}>
            {t('net.reset')}
          </button>
        )}
      </div>
      {!route && configs !== null && <p className="svc-muted">{t('net.noCounters')}</p>}
      <div className="svc-table">
        <table>
          <thead>
            <tr>
              <th>{t('net.col.name')}</th>
              <th>{t('net.col.station')}</th>
              <th>{t('net.col.no')}</th>
              <th>{t('net.col.desc')}</th>
              <th>{t('net.col.status')}</th>
              <th className="num">{t('net.col.reads')}</th>
              <th className="num">{t('net.col.readErrors')}</th>
              <th className="num">{t('net.col.success')}</th>
              <th className="num">{t('net.col.writes')}</th>
              <th>{t('net.col.last')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((l) => (
              <Fragment key={l.key}>
                <Row row={l} now={now} />
                {l.devices.map((d) => (
                  <Row key={d.key} row={d} now={now} />
                ))}
              </Fragment>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

function Row(props: { row: NetRow; now: number }) {
  const t = useT();
  const r = props.row;
  const s = r.stats;
  const status = statusOf(r);
  const reads = s?.tx ?? 0;
  const errors = s?.rxErrors ?? 0;
  const last = lastAnswer(s?.lastRxMs, props.now);
  return (
    <tr className={r.link ? 'net-link' : 'net-device'} data-net-key={r.key} data-status={status}>
      <td className={r.link ? '' : 'indent'}>
        {r.name}
        {!r.link && <span className="svc-muted"> #{r.device}</span>}
      </td>
      <td>{r.station}</td>
      <td>{r.stationNo}</td>
      <td>{r.desc}</td>
      <td>
        <span className={`net-status s-${status}`}>{t(`net.status.${status}`)}</span>
      </td>
      <td className="num">{reads}</td>
      <td className="num">{errors}</td>
      <td className="num" data-testid="read-success">
        {readSuccess(reads, errors)}
      </td>
      <td className="num">{s?.writes ?? 0}</td>
      <td>{last === null ? t('net.last.none') : last[0] === 'now' ? t('net.last.now') : t(`net.last.${last[0]}`, last[1])}</td>
    </tr>
  );
}
