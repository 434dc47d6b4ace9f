// The BACnet devices of a channel: the configured devices, a Who-Is search
// for devices on the network, the object scan of one device ("포인트 스캔")
// with its progress and event log, and registering the scanned points as
// tags. Scans only read; the device list is changed only by the user's
// register and delete buttons.
import { useCallback, useEffect, useRef, useState } from 'react';
import { bacnetScanDevice, bacnetScanStatus, whoisStart, whoisStatus, whoisStop, type WhoisDevice } from '../../api/discovery';
import { getConfigs, saveConfigs } from '../../api/configs';
import { createTags, deleteTag, getAllTags } from '../../api/tags';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT } from '../../messages';
import { bacnetPoints, linksOf, scanModeOf, type DiscoveredPoint, type Link, type ScanMode, type TagMap } from './discoveryLogic';
import { useTopEscape } from './useTopEscape';
import './discovery.css';
import '../../messages/discovery';

const WHOIS_POLL_MS = 1000;
const STATUS_POLL_MS = 700;

interface Device {
  deviceId: string;
  ip: string;
  networkNumber: number;
  macAddress: string;
  sharedBus: boolean;
  /** The entry in bacnetIpConfig, when it is a configured device. */
  entry?: Link;
}

const str = (v: unknown) => (v === undefined || v === null ? '' : String(v));

function deviceOfEntry(e: Link, start: Link | undefined): Device {
  return {
    deviceId: str(e.deviceId),
    ip: str(e.ip),
    networkNumber: Number(e.networkNumber) || 0,
    macAddress: str(e.macAddress),
    sharedBus: (e.sharedBus ?? start?.sharedBus) === true,
    entry: e,
  };
}

function deviceOfWhois(d: WhoisDevice, start: Link | undefined): Device {
  return { deviceId: str(d.instanceId), ip: str(d.ip), networkNumber: Number(d.network) || 0, macAddress: str(d.mac), sharedBus: start?.sharedBus === true };
}

const isDevice = (e: Link) => e.isEndpoint === true;

/** The tag ids of a device's tags. */
function deviceTags(tags: TagMap, deviceId: string): Array<{ id: string; name: string; type: string }> {
  const out: Array<{ id: string; name: string; type: string }> = [];
  for (const [type, group] of Object.entries(tags))
    for (const [gid, rec] of Object.entries(group ?? {}))
      if (String(rec.comm_port ?? rec.commPort ?? '') === `bacnet:${deviceId}`) out.push({ id: String(rec.id ?? gid), name: String(rec.name ?? gid), type });
  return out;
}

export function BacnetDevices(props: { readOnly?: boolean; onTagsChanged?: () => void }) {
  const t = useT();
  const [entries, setEntries] = useState<Link[] | null>(null);
  const [found, setFound] = useState<WhoisDevice[]>([]);
  const [whoisRunning, setWhoisRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [scanOf, setScanOf] = useState<Device | null>(null);
  const [scanned, setScanned] = useState<{ device: Device; points: DiscoveredPoint[] } | null>(null);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  const [tags, setTags] = useState<TagMap>({});
  const [note, setNote] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ entry: Link; values: Record<'deviceId' | 'ip' | 'networkNumber' | 'macAddress', string> } | null>(null);
  const poll = useRef<ReturnType<typeof setInterval> | null>(null);

  const reload = useCallback(() => {
    getConfigs().then(
      (c) => setEntries(linksOf(c.bacnetIpConfig)),
      () => setEntries([]),
    );
    getAllTags().then(setTags, () => undefined);
  }, []);
  useEffect(reload, [reload]);
  useEffect(
    () => () => {
      if (poll.current) clearInterval(poll.current);
    },
    [],
  );

  const starts = (entries ?? []).filter((e) => !isDevice(e));
  const devices = (entries ?? []).filter(isDevice);
  const start = starts[0];

  const startWhois = async () => {
    setError(null);
    setFound([]);
    if (!start) {
      setError(t('bac.noStart'));
      return;
    }
    try {
      await whoisStart({ commType: 'bacnet_ip', config: start, localIp: str(start.localIp) || '0.0.0.0', localPort: 47808, targetNetwork: '*' });
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      return;
    }
    setWhoisRunning(true);
    if (poll.current) clearInterval(poll.current);
    poll.current = setInterval(() => {
      whoisStatus().then(
        (s) => {
          setFound(s.devices);
          if (!s.isRunning) {
            setWhoisRunning(false);
            if (poll.current) clearInterval(poll.current);
            poll.current = null;
          }
        },
        () => undefined,
      );
    }, WHOIS_POLL_MS);
  };
  const stopWhois = async () => {
    if (poll.current) clearInterval(poll.current);
    poll.current = null;
    setWhoisRunning(false);
    await whoisStop().catch(() => undefined);
  };

  const saveEntries = async (next: Link[]) => {
    await saveConfigs({ bacnetIpConfig: next });
    setEntries(next);
  };
  const register = async (d: WhoisDevice) => {
    const id = str(d.instanceId).replace(/\D/g, '');
    if (devices.some((e) => str(e.deviceId) === id)) {
      setNote(t('bac.already'));
      return;
    }
    // A device is reached through its start point; a start point that binds
    // automatically names no address, so the device's own answer gives it.
    const startIp = str(start?.ip);
    const ip = startIp && startIp !== '0.0.0.0' ? startIp : str(d.ip).split(':')[0] || '192.168.1.88';
    const entry: Link = { ip, port: str(start?.port) || '47808', deviceId: id, networkNumber: str(d.network ?? '0'), macAddress: str(d.mac), isEndpoint: true };
    await saveEntries([...(entries ?? []), entry]).then(
      () => setNote(t('bac.registeredDevice', id)),
      (e: unknown) => setError(e instanceof Error ? e.message : String(e)),
    );
  };
  const remove = async (e: Link) => {
    if (!window.confirm(t('bac.confirmDelete'))) return;
    await saveEntries((entries ?? []).filter((x) => x !== e)).catch((err: unknown) => setError(err instanceof Error ? err.message : String(err)));
  };

  const saveEdit = async () => {
    if (!editing) return;
    const v = editing.values;
    const next = (entries ?? []).map((x) => (x === editing.entry ? { ...x, deviceId: v.deviceId.replace(/\D/g, ''), ip: v.ip.trim(), networkNumber: v.networkNumber.trim() || '0', macAddress: v.macAddress.trim() } : x));
    await saveEntries(next).then(
      () => setEditing(null),
      (e: unknown) => setError(e instanceof Error ? e.message : String(e)),
    );
  };

  const registerPoints = async () => {
    if (!scanned) return;
    const pts = scanned.points.filter((p) => chosen.has(p.key));
    if (pts.length === 0) return;
    try {
      await createTags(pts.map((p) => ({ key: p.key, name: p.name, type: p.type, address: p.address, value: p.value ?? 0, comm_port: `bacnet:${scanned.device.deviceId}` })));
      setNote(t('bac.registered', pts.length));
      setChosen(new Set());
      getAllTags().then(setTags, () => undefined);
      props.onTagsChanged?.();
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    }
  };
  const removeTag = async (id: string) => {
    await deleteTag(id).catch((e: unknown) => setError(e instanceof Error ? e.message : String(e)));
    getAllTags().then(setTags, () => undefined);
    props.onTagsChanged?.();
  };

  const row = (d: Device, extra: React.ReactNode) => (
    <tr key={`${d.deviceId}@${d.ip}`} data-device={d.deviceId}>
      <td className="mono">{d.deviceId}</td>
      <td className="mono">{d.ip}</td>
      <td>{d.networkNumber}</td>
      <td className="mono">{d.macAddress}</td>
      <td className="disc-actions">
        <button onClick={() => setScanOf(d)}>{t('bac.pointScan')}</button>
        {extra}
      </td>
    </tr>
  );

  return (
    <div className="bac" data-testid="bacnet-devices">
      <div className="bac-head">
        <strong>
          {t('bac.devices')} ({devices.length})
        </strong>
        <button onClick={reload}>{t('bac.reload')}</button>
      </div>
      <table className="bac-table">
        <thead>
          <tr>
            <th>Device ID</th>
            <th>IP</th>
            <th>Network</th>
            <th>MAC</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {devices.map((e) =>
            editing?.entry === e ? (
              <tr key="editing" data-editing>
                {(['deviceId', 'ip', 'networkNumber', 'macAddress'] as const).map((f) => (
                  <td key={f}>
                    <input aria-label={f} value={editing.values[f]} onChange={(ev) => setEditing({ entry: e, values: { ...editing.values, [f]: ev.target.value } })} />
                  </td>
                ))}
                <td className="disc-actions">
                  <button className="primary" onClick={() => void saveEdit()}>
                    {t('bac.save')}
                  </button>
                  <button onClick={() => setEditing(null)}>{t('bac.cancel')}</button>
                </td>
              </tr>
            ) : (
              row(
                deviceOfEntry(e, start),
                !props.readOnly && (
                  <>
                    <button onClick={() => setEditing({ entry: e, values: { deviceId: str(e.deviceId), ip: str(e.ip), networkNumber: str(e.networkNumber ?? '0'), macAddress: str(e.macAddress) } })}>{t('bac.edit')}</button>
                    <button onClick={() => void remove(e)}>{t('bac.delete')}</button>
                  </>
                ),
              )
            ),
          )}
        </tbody>
      </table>
      <div className="bac-head">
        {whoisRunning ? (
          <button onClick={() => void stopWhois()}>{t('bac.whoisStop')}</button>
        ) : (
          <button className="primary" onClick={() => void startWhois()} disabled={props.readOnly}>
            {t('bac.whois')}
          </button>
        )}
        {whoisRunning && <span className="disc-muted">{t('bac.searching')}</span>}
        <span className="disc-muted" data-testid="whois-count">
          {t('bac.found', found.length)}
        </span>
      </div>
      {found.length > 0 && (
        <table className="bac-table" data-testid="whois-devices">
          <thead>
            <tr>
              <th>Device ID</th>
              <th>IP</th>
              <th>Network</th>
              <th>MAC</th>
              <th />
            </tr>
          </thead>
          <tbody>{found.map((d) => row(deviceOfWhois(d, start), !props.readOnly && <button onClick={() => void register(d)}>{t('bac.addDevice')}</button>))}</tbody>
        </table>
      )}
      {error && (
        <div className="disc-notice n-error" role="alert">
          {error}
        </div>
      )}
      {note && <div className="disc-notice n-info">{note}</div>}
      {scanned && (
        <div className="bac-scanned" data-testid="scanned-points">
          <div className="bac-head">
            <strong>
              {t('bac.scanned')} · Device {scanned.device.deviceId} ({scanned.points.length})
            </strong>
            <button className="primary" disabled={props.readOnly || chosen.size === 0} onClick={() => void registerPoints()}>
              {t('bac.register', chosen.size)}
            </button>
          </div>
          <div className="bac-points">
            {scanned.points.map((p) => (
              <label key={p.key} className="bac-point" data-point={p.key}>
                <input
                  type="checkbox"
                  disabled={props.readOnly}
                  checked={chosen.has(p.key)}
                  onChange={(e) =>
                    setChosen((s) => {
                      const n = new Set(s);
                      if (e.target.checked) n.add(p.key);
                      else n.delete(p.key);
                      return n;
                    })
                  }
                />
                <span className="disc-kind">{p.type}</span>
                <span className="mono">{p.address}</span>
                <span>{p.name}</span>
                <span className="mono">{String(p.value)}</span>
              </label>
            ))}
          </div>
          <div className="bac-head">
            <strong>{t('bac.deviceTags')}</strong>
          </div>
          {deviceTags(tags, scanned.device.deviceId).map((tg) => (
            <div key={tg.id} className="bac-tag">
              <span className="disc-kind">{tg.type}</span>
              <span className="mono">{tg.id}</span>
              <span>{tg.name}</span>
              {!props.readOnly && <button onClick={() => void removeTag(tg.id)}>{t('bac.deleteTag')}</button>}
            </div>
          ))}
        </div>
      )}
      {scanOf && (
        <PointScan
          device={scanOf}
          config={start ?? {}}
          onClose={(points) => {
            if (points) {
              setScanned({ device: scanOf, points });
              setChosen(new Set());
            }
            setScanOf(null);
          }}
        />
      )}
    </div>
  );
}

const MODE_TEXT: Record<ScanMode, ['bac.mode.shared' | 'bac.mode.routed' | 'bac.mode.direct', 'bac.mode.sharedText' | 'bac.mode.routedText' | 'bac.mode.directText']> = {
  shared: ['bac.mode.shared', 'bac.mode.sharedText'],
  routed: ['bac.mode.routed', 'bac.mode.routedText'],
  direct: ['bac.mode.direct', 'bac.mode.directText'],
};

/** The object scan window of one device. */
function PointScan(props: { device: Device; config: Link; onClose: (points: DiscoveredPoint[] | null) => void }) {
  const t = useT();
  const { device, config } = props;
  const mode = scanModeOf(device);
  const [state, setState] = useState<'running' | 'done' | 'error' | 'canceled'>('running');
  const [percent, setPercent] = useState(0);
  const [status, setStatus] = useState('');
  const [log, setLog] = useState<string[]>(() => [t('bac.connecting'), `${t(MODE_TEXT[mode][0])}: ${t(MODE_TEXT[mode][1])}`, t('bac.progressNote')]);
  const [points, setPoints] = useState<DiscoveredPoint[] | null>(null);
  const ctl = useRef<AbortController | null>(null);
  const done = state === 'done' ? points : null;
  useTopEscape(() => props.onClose(done));

  useEffect(() => {
    const abort = new AbortController();
    ctl.current = abort;
    const began = Date.now();
    let lastMessage = '';
    const elapsed = () => Math.round((Date.now() - began) / 1000);
    const timer = setInterval(() => {
      bacnetScanStatus().then(
        (s) => {
          if (abort.signal.aborted) return;
          const p = Number(s.percent);
          if (p > 0) setPercent((old) => Math.max(old, Math.min(95, p)));
          const m = typeof s.message === 'string' ? s.message : '';
          setStatus(m ? t('bac.status', m, elapsed()) : t('bac.serverBusy', elapsed()));
          if (m && m !== lastMessage) {
            lastMessage = m;
            setLog((l) => [...l, m]);
          }
        },
        () => !abort.signal.aborted && setStatus(t('bac.noStage', elapsed())),
      );
    }, STATUS_POLL_MS);
    const localIp = str(config.localIp);
    bacnetScanDevice(
      {
        deviceId: Number(device.deviceId) || device.deviceId,
        ip: device.ip,
        networkNumber: device.networkNumber,
        macAddress: device.macAddress,
        config,
        localIp: localIp && localIp !== '0.0.0.0' ? localIp : '0.0.0.0',
        localPort: 47808,
        sharedBus: device.sharedBus,
      },
      0,
      abort.signal,
    )
      .then((r) => {
        if (abort.signal.aborted) return;
        if (r.httpStatus >= 400 || r.body?.status !== 'success') {
          setState('error');
          setLog((l) => [...l, String(r.body?.message ?? `HTTP ${r.httpStatus}`)]);
          return;
        }
        const pts = bacnetPoints((r.body.points ?? []) as never[]);
        setPoints(pts);
        setPercent(100);
        setState('done');
        setLog((l) => [...l, ...(pts.length === 0 ? [t('bac.noIo')] : [t('bac.foundPoints', pts.length), ...pts.map((p) => t('bac.downloaded', p.type, p.address, String(p.value)))])]);
      })
      .catch((e: unknown) => {
        if (abort.signal.aborted) return;
        setState('error');
        setLog((l) => [...l, e instanceof Error ? e.message : String(e)]);
      })
      .finally(() => clearInterval(timer));
    return () => {
      clearInterval(timer);
      abort.abort();
    };
    // One scan per window.
  }, []);

  const cancel = () => {
    ctl.current?.abort();
    setState('canceled');
    setLog((l) => [...l, t('bac.canceled')]);
  };

  return (
    <DialogFrame title={t('bac.window')} onClose={() => props.onClose(state === 'done' ? points : null)} width={720} height={620}>
      <div className="bac-scan" data-testid="point-scan" data-state={state}>
        <div className="disc-muted">
          Device {device.deviceId} · {device.ip} · {t(MODE_TEXT[mode][0])}
        </div>
        <div className="disc-progress" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
          <div style={{ width: `${percent}%` }} className={state === 'error' ? 'bad' : ''} />
        </div>
        <div className="disc-muted">{state === 'running' ? status || t('bac.serverBusy', 0) : ''}</div>
        <strong>{t('bac.log')}</strong>
        <pre className="bac-log" data-testid="scan-log">
          {log.join('\n')}
        </pre>
        <div className="disc-foot">
          {state === 'running' ? (
            <button onClick={cancel}>{t('bac.cancel')}</button>
          ) : (
            <button className="primary" onClick={() => props.onClose(state === 'done' ? points : null)}>
              {t('bac.close')}
            </button>
          )}
        </div>
      </div>
    </DialogFrame>
  );
}
