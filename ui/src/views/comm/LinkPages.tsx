// The collection pages: the overview cards and the link lists of Modbus
// TCP and RTU, BACnet/IP (with the Who-Is search), HTTP and Lonworks.
import { useEffect, useRef, useState } from 'react';
import { whoisStart, whoisStatus, whoisStop } from '../../api/commSettings';
import { useT, type MessageKey } from '../../messages';
import {
  BAUD_RATES,
  COLLECTION,
  PUBLISHING,
  RTU_PORTS,
  RECENT_KEYS,
  isDevice,
  newBacnetDevice,
  newBacnetStart,
  newLonworks,
  newRest,
  newRtu,
  newTcp,
  registerFound,
  splitToken,
  withEndpointUrl,
  type CommState,
  type ProtocolId,
  type Rec,
} from './commLogic';
import { Card, SelectField, Switch, TextField } from './fields';
import '../../messages/comm';

export interface PageProps {
  s: CommState;
  set: (fn: (s: CommState) => CommState) => void;
  readOnly: boolean;
  /** Tests one link (index) or all of the page's links. */
  test: (type: ProtocolId, index?: number) => void;
  connect: (type: ProtocolId) => void;
  busy: boolean;
  notify: (kind: 'ok' | 'error' | 'info', text: string) => void;
  open: (page: ProtocolId) => void;
  hidden: ReadonlySet<ProtocolId>;
  localIps: string[];
}

type ListKey = 'tcp' | 'rtu' | 'bacnet' | 'rest' | 'lonworks';

function patchList(set: PageProps['set'], key: ListKey, i: number, patch: Rec) {
  set((s) => ({ ...s, [key]: s[key].map((e, k) => (k === i ? { ...e, ...patch } : e)) }));
}
function removeAt(set: PageProps['set'], key: ListKey, i: number) {
  set((s) => ({ ...s, [key]: s[key].filter((_, k) => k !== i) }));
}

function LinkActions(props: { p: PageProps; type: ProtocolId; listKey: ListKey; i: number; link: Rec }) {
  const t = useT();
  const { p, type, listKey, i, link } = props;
  return (
    <>
      <Switch checked={link.disabled !== true} label={link.disabled === true ? t('comm.disabled') : t('comm.inUse')} onChange={(on) => patchList(p.set, listKey, i, { disabled: !on })} />
      <button disabled={p.busy} onClick={() => p.test(type, i)}>
        {t('comm.test')}
      </button>
      {!p.readOnly && (
        <button className="danger" onClick={() => removeAt(p.set, listKey, i)}>
          {t('comm.delete')}
        </button>
      )}
    </>
  );
}

function PageHead(props: { p: PageProps; type: ProtocolId; onAdd?: () => void; children?: React.ReactNode }) {
  const t = useT();
  const { p, type } = props;
  return (
    <div className="comm-page-head">
      <h3>{t(`comm.card.${type}` as MessageKey)}</h3>
      <span className="comm-spacer" />
      {props.children}
      {props.onAdd && !p.readOnly && <button onClick={props.onAdd}>+ {t('comm.add')}</button>}
      <button disabled={p.busy} onClick={() => p.test(type)}>
        {t('comm.testAll')}
      </button>
      {(COLLECTION as readonly string[]).includes(type) && !p.readOnly && (
        <button disabled={p.busy} onClick={() => p.connect(type)}>
          {t('comm.connect')}
        </button>
      )}
    </div>
  );
}

export function OverviewPage(props: { p: PageProps; publishing: boolean }) {
  const t = useT();
  const { p } = props;
  const ids = (props.publishing ? PUBLISHING : COLLECTION).filter((id) => !p.hidden.has(id));
  const recordOf = (id: ProtocolId): Rec | null =>
    id === 'gateway' ? p.s.gateway : id === 'bacnet_modbus_bridge' ? p.s.bridge : id === 'bacnet_server' ? p.s.bacnetServer : id === 'opcua_server' ? p.s.opcua : id === 'mqtt' ? p.s.mqtt : null;
  return (
    <div className="comm-cards">
      {ids.map((id) => {
        const rec = recordOf(id);
        const on = rec ? rec.enabled === true : p.s.enabled.includes(id);
        const toggle = () =>
          p.set((s) => {
            if (id === 'gateway') return { ...s, gateway: { ...s.gateway, enabled: !on } };
            if (id === 'bacnet_modbus_bridge') return s.bridge ? { ...s, bridge: { ...s.bridge, enabled: !on } } : s;
            if (id === 'bacnet_server') return { ...s, bacnetServer: { ...s.bacnetServer, enabled: !on } };
            if (id === 'opcua_server') return { ...s, opcua: { ...s.opcua, enabled: !on } };
            if (id === 'mqtt') return { ...s, mqtt: { ...s.mqtt, enabled: !on } };
            return { ...s, enabled: on ? s.enabled.filter((x) => x !== id) : [...s.enabled, id] };
          });
        return (
          <div key={id} className={`comm-proto${on ? ' on' : ''}`} data-protocol={id}>
            <button className="comm-proto-open" onClick={() => p.open(id)}>
              <strong>{t(`comm.card.${id}` as MessageKey)}</strong>
              <span>{t(`comm.card.${id}.desc` as MessageKey)}</span>
            </button>
            <button className="comm-proto-state" disabled={p.readOnly || (id === 'bacnet_modbus_bridge' && !rec)} onClick={toggle}>
              {on ? t('comm.inUse') : t('comm.notUsed')}
            </button>
          </div>
        );
      })}
    </div>
  );
}

export function TcpPage({ p }: { p: PageProps }) {
  const t = useT();
  return (
    <div className="comm-page" data-page="tcp">
      <PageHead p={p} type="tcp" onAdd={() => p.set((s) => ({ ...s, tcp: [...s.tcp, newTcp(s.tcp)] }))} />
      {p.s.tcp.map((l, i) => {
        const path = (f: string) => `tcpConfig[${i}].${f}`;
        const redundant = String(l.ip ?? '').includes(',');
        const [primary, secondary = ''] = String(l.ip ?? '').split(',');
        return (
          <Card key={i} title={`#${i + 1} ${String(l.ip ?? '')}`} off={l.disabled === true} actions={<LinkActions p={p} type="tcp" listKey="tcp" i={i} link={l} />} testId={`link-tcp-${i}`}>
            <div className="comm-row">
              {redundant ? (
                <>
                  <TextField path={path('ip')} label="comm.f.primary" value={primary} recent={RECENT_KEYS.ip} onChange={(v) => patchList(p.set, 'tcp', i, { ip: `${v},${secondary}` })} />
                  <TextField path={`${path('ip')}#2`} label="comm.f.secondary" value={secondary} recent={RECENT_KEYS.ip} onChange={(v) => patchList(p.set, 'tcp', i, { ip: `${primary},${v}` })} />
                </>
              ) : (
                <TextField path={path('ip')} label="comm.f.ip" value={l.ip} recent={RECENT_KEYS.ip} onChange={(v) => patchList(p.set, 'tcp', i, { ip: v })} />
              )}
              <TextField path={path('port')} label="comm.f.port" value={l.port} recent={RECENT_KEYS.port} width={130} onChange={(v) => patchList(p.set, 'tcp', i, { port: v })} />
              <TextField path={path('slaveId')} label="comm.f.slaveId" value={l.slaveId} width={90} onChange={(v) => patchList(p.set, 'tcp', i, { slaveId: v })} />
              <TextField path={path('interval')} label="comm.f.interval" value={l.interval} width={120} onChange={(v) => patchList(p.set, 'tcp', i, { interval: v })} />
            </div>
            <Switch checked={redundant} label={t('comm.f.redundancy')} onChange={(on) => patchList(p.set, 'tcp', i, { ip: on ? `${primary},` : primary })} />
            <Advanced p={p} listKey="tcp" prefix="tcpConfig" i={i} link={l} />
          </Card>
        );
      })}
    </div>
  );
}

function Advanced(props: { p: PageProps; listKey: 'tcp' | 'rtu'; prefix: string; i: number; link: Rec }) {
  const t = useT();
  const { p, listKey, prefix, i, link } = props;
  const path = (f: string) => `${prefix}[${i}].${f}`;
  return (
    <details className="comm-advanced" open={['timeout', 'retryCount', 'frameDelay'].some((f) => link[f] !== undefined && String(link[f]) !== '' && !['1000', '2', '50'].includes(String(link[f])))}>
      <summary>{t('comm.f.advanced')}</summary>
      <div className="comm-row">
        <TextField path={path('timeout')} label="comm.f.timeout" hint="comm.f.timeout.hint" value={link.timeout} onChange={(v) => patchList(p.set, listKey, i, { timeout: v })} />
        <TextField path={path('retryCount')} label="comm.f.retry" hint="comm.f.retry.hint" value={link.retryCount} onChange={(v) => patchList(p.set, listKey, i, { retryCount: v })} />
        <TextField path={path('frameDelay')} label="comm.f.frameDelay" hint="comm.f.frameDelay.hint" value={link.frameDelay} onChange={(v) => patchList(p.set, listKey, i, { frameDelay: v })} />
      </div>
    </details>
  );
}

export function RtuPage({ p }: { p: PageProps }) {
  const t = useT();
  return (
    <div className="comm-page" data-page="rtu">
      <PageHead p={p} type="rtu" onAdd={() => p.set((s) => ({ ...s, rtu: [...s.rtu, newRtu(s.rtu)] }))} />
      {p.s.rtu.map((l, i) => {
        const path = (f: string) => `rtuConfig[${i}].${f}`;
        const on = (f: string) => (v: string) => patchList(p.set, 'rtu', i, { [f]: v });
        const ports = RTU_PORTS.includes(String(l.port)) ? RTU_PORTS : [String(l.port ?? ''), ...RTU_PORTS];
        return (
          <Card key={i} title={`#${i + 1} ${String(l.port ?? '')}`} off={l.disabled === true} actions={<LinkActions p={p} type="rtu" listKey="rtu" i={i} link={l} />} testId={`link-rtu-${i}`}>
            <div className="comm-row">
              <SelectField path={path('port')} label="comm.f.comPort" value={l.port} options={ports} onChange={on('port')} />
              <SelectField path={path('baudRate')} label="comm.f.baud" value={l.baudRate} options={BAUD_RATES.includes(String(l.baudRate)) ? BAUD_RATES : [String(l.baudRate ?? ''), ...BAUD_RATES]} onChange={on('baudRate')} />
              <SelectField path={path('dataBits')} label="comm.f.dataBits" value={l.dataBits} options={['7', '8']} onChange={on('dataBits')} />
              <SelectField
                path={path('parity')}
                label="comm.f.parity"
                value={String(l.parity ?? 'none').toLowerCase()}
                options={[
                  ['none', t('comm.parity.none')],
                  ['even', t('comm.parity.even')],
                  ['odd', t('comm.parity.odd')],
                ]}
                onChange={on('parity')}
              />
              <SelectField path={path('stopBits')} label="comm.f.stopBits" value={l.stopBits} options={['1', '2']} onChange={on('stopBits')} />
              <TextField path={path('slaveId')} label="comm.f.slaveId" value={l.slaveId} width={90} onChange={on('slaveId')} />
              <TextField path={path('interval')} label="comm.f.interval" value={l.interval} width={120} onChange={on('interval')} />
            </div>
            <Advanced p={p} listKey="rtu" prefix="rtuConfig" i={i} link={l} />
          </Card>
        );
      })}
    </div>
  );
}

export function RestPage({ p }: { p: PageProps }) {
  const t = useT();
  const copy = async (token: string) => {
    const v = splitToken(token).value;
    if (!v) return p.notify('error', t('comm.tokenEmpty'));
    try {
      await navigator.clipboard.writeText(token);
      p.notify('ok', t('comm.tokenCopied'));
    } catch (e) {
      p.notify('error', String(e));
    }
  };
  return (
    <div className="comm-page" data-page="restapi">
      <PageHead p={p} type="restapi" onAdd={() => p.set((s) => ({ ...s, rest: [...s.rest, newRest()] }))} />
      {p.s.rest.map((l, i) => {
        const path = (f: string) => `restapiConfig[${i}].${f}`;
        const on = (f: string) => (v: string) => patchList(p.set, 'rest', i, { [f]: v });
        const { scheme, value } = splitToken(l.token);
        return (
          <Card key={i} title={`#${i + 1} ${String(l.endpointUrl ?? '')}`} off={l.disabled === true} actions={<LinkActions p={p} type="restapi" listKey="rest" i={i} link={l} />}>
            {/* A stored token belongs to its address: another address asks for the token again. */}
            <TextField
              path={path('endpointUrl')}
              label="comm.f.serverUrl"
              value={l.endpointUrl}
              recent={RECENT_KEYS.url}
              onChange={(v) => p.set((st) => ({ ...st, rest: st.rest.map((e, k) => (k === i ? withEndpointUrl(e, v) : e)) }))}
            />
            <div className="comm-row">
              <SelectField
                path={`${path('token')}#scheme`}
                label="comm.f.tokenScheme"
                value={scheme}
                options={[
                  ['', t('comm.f.tokenNone')],
                  ['Bearer ', 'Bearer'],
                  ['Basic ', 'Basic'],
                  ['Token ', 'Token'],
                ]}
                onChange={(v) => patchList(p.set, 'rest', i, { token: v + value })}
              />
              {/* The server never returns a stored token: a value typed here replaces it. */}
              <TextField
                path={path('token')}
                label="comm.f.token"
                type="password"
                value={value}
                placeholder={l.tokenSet === true ? `●●●●●● · ${t('comm.f.tokenStored')}` : undefined}
                onChange={(v) => patchList(p.set, 'rest', i, { token: scheme + v })}
              />
              <button className="comm-inline-btn" onClick={() => void copy(String(l.token ?? ''))}>
                {t('comm.f.tokenCopy')}
              </button>
            </div>
            <div className="comm-row">
              <TextField path={path('param')} label="comm.f.readPath" hint="comm.f.readPath.hint" value={l.param} recent={RECENT_KEYS.param} onChange={on('param')} />
              <TextField path={path('writeParam')} label="comm.f.writePath" value={l.writeParam} recent={RECENT_KEYS.param} onChange={on('writeParam')} />
            </div>
            <div className="comm-row">
              <TextField path={path('targetIp')} label="comm.f.targetIp" hint="comm.f.targetIp.hint" value={l.targetIp} onChange={on('targetIp')} />
              <TextField path={path('slaveId')} label="comm.f.slaveId" value={l.slaveId} width={90} onChange={on('slaveId')} />
              <TextField path={path('interval')} label="comm.f.interval" value={l.interval} width={120} onChange={on('interval')} />
            </div>
            <p className="comm-help">{t('comm.f.targetIp.help')}</p>
          </Card>
        );
      })}
    </div>
  );
}

export function LonworksPage({ p }: { p: PageProps }) {
  return (
    <div className="comm-page" data-page="lonworks">
      <PageHead p={p} type="lonworks" onAdd={() => p.set((s) => ({ ...s, lonworks: [...s.lonworks, newLonworks()] }))} />
      {p.s.lonworks.map((l, i) => {
        const path = (f: string) => `lonworksConfig[${i}].${f}`;
        const on = (f: string) => (v: string) => patchList(p.set, 'lonworks', i, { [f]: v });
        return (
          <Card key={i} title={`#${i + 1} ${String(l.ip ?? '')}`} off={l.disabled === true} actions={<LinkActions p={p} type="lonworks" listKey="lonworks" i={i} link={l} />}>
            <div className="comm-row">
              <TextField path={path('ip')} label="comm.f.ip" value={l.ip} recent={RECENT_KEYS.ip} onChange={on('ip')} />
              <TextField path={path('port')} label="comm.f.port" value={l.port} width={110} onChange={on('port')} />
              <TextField path={path('nodeId')} label="comm.f.nodeId" value={l.nodeId} width={90} onChange={on('nodeId')} />
              <TextField path={path('interval')} label="comm.f.interval" value={l.interval} width={120} onChange={on('interval')} />
            </div>
          </Card>
        );
      })}
    </div>
  );
}

/** Start points and devices of the BACnet/IP records, shared with the bridge page. */
export function BacnetRecords({ p, bridge }: { p: PageProps; bridge?: boolean }) {
  const t = useT();
  const entries = p.s.bacnet;
  const starts = entries.map((e, i) => ({ e, i })).filter((x) => !isDevice(x.e));
  const devices = entries.map((e, i) => ({ e, i })).filter((x) => isDevice(x.e));
  const shared = starts.some((x) => x.e.sharedBus === true);
  const localIp = String(starts[0]?.e.localIp ?? '');
  const setAllStarts = (patch: Rec) => p.set((s) => ({ ...s, bacnet: s.bacnet.map((e) => (isDevice(e) ? e : { ...e, ...patch })) }));
  const firstIp = String(starts.find((x) => String(x.e.ip ?? '').trim())?.e.ip ?? '');
  return (
    <>
      <Card
        title={t('comm.bacnet.starts')}
        actions={
          !p.readOnly && (
            <button onClick={() => p.set((s) => ({ ...s, bacnet: [...s.bacnet, { ...newBacnetStart(localIp), sharedBus: shared }] }))}>+ {t('comm.add')}</button>
          )
        }
      >
        <p className="comm-help">{t('comm.bacnet.startsHelp')}</p>
        <div className="comm-choice" role="radiogroup">
          {([false, true] as const).map((v) => (
            <label key={String(v)} className="inline comm-switch">
              <input type="radio" name={bridge ? 'bridge-shared' : 'bacnet-shared'} checked={shared === v} disabled={p.readOnly} onChange={() => setAllStarts({ sharedBus: v })} />
              <strong>{v ? t('comm.bacnet.shared') : t('comm.bacnet.single')}</strong>
              <span className="comm-help">{v ? (bridge ? t('comm.bridge.shared.desc') : t('comm.bacnet.shared.desc')) : t('comm.bacnet.single.desc')}</span>
            </label>
          ))}
        </div>
        <SelectField
          path="bacnetIpConfig.localIp"
          label="comm.bacnet.localIp"
          value={localIp}
          options={[['', t('comm.bacnet.autoBind')], ...[...new Set([...p.localIps, ...(localIp ? [localIp] : [])])].map((ip) => ip)]}
          onChange={(v) => setAllStarts({ localIp: v })}
        />
        {starts.map(({ e, i }) => (
          <div className="comm-row" key={i}>
            <TextField path={`bacnetIpConfig[${i}].ip`} label="comm.f.ip" value={e.ip} recent={RECENT_KEYS.ip} onChange={(v) => patchList(p.set, 'bacnet', i, { ip: v })} />
            <TextField path={`bacnetIpConfig[${i}].port`} label="comm.f.port" value={e.port} width={130} onChange={(v) => patchList(p.set, 'bacnet', i, { port: v })} />
            <button className="comm-inline-btn" disabled={p.busy} onClick={() => p.test('bacnet_ip', i)}>
              {t('comm.test')}
            </button>
            {!p.readOnly && (
              <button className="comm-inline-btn danger" onClick={() => removeAt(p.set, 'bacnet', i)}>
                {t('comm.delete')}
              </button>
            )}
          </div>
        ))}
      </Card>
      <Card
        title={t('comm.bacnet.devices', devices.length)}
        actions={!p.readOnly && <button onClick={() => p.set((s) => ({ ...s, bacnet: [...s.bacnet, newBacnetDevice(firstIp)] }))}>+ {t('comm.bacnet.addDevice')}</button>}
      >
        <table className="comm-table">
          <thead>
            <tr>
              <th>{t('comm.bacnet.col.deviceId')}</th>
              <th>{t('comm.bacnet.col.startIp')}</th>
              <th>{t('comm.bacnet.col.network')}</th>
              <th>{t('comm.bacnet.col.mac')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {devices.map(({ e, i }) => (
              <tr key={i}>
                {(['deviceId', 'ip', 'networkNumber', 'macAddress'] as const).map((f) => (
                  <td key={f}>
                    <input name={`bacnetIpConfig[${i}].${f}`} value={String(e[f] ?? '')} readOnly={p.readOnly} onChange={(ev) => patchList(p.set, 'bacnet', i, { [f]: ev.target.value })} />
                  </td>
                ))}
                <td>
                  {!p.readOnly && (
                    <button
                      className="danger"
                      onClick={() => {
                        if (window.confirm(t('comm.bacnet.deleteDevice'))) removeAt(p.set, 'bacnet', i);
                      }}
                    >
                      {t('comm.delete')}
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </Card>
    </>
  );
}

export function BacnetPage({ p }: { p: PageProps }) {
  return (
    <div className="comm-page" data-page="bacnet_ip">
      <PageHead p={p} type="bacnet_ip" />
      <BacnetRecords p={p} />
      <WhoIs p={p} />
    </div>
  );
}

const WHOIS_POLL_MS = 1000;

function WhoIs({ p }: { p: PageProps }) {
  const t = useT();
  const starts = p.s.bacnet.filter((e) => !isDevice(e));
  const [gateway, setGateway] = useState(0);
  const [network, setNetwork] = useState('*');
  const [running, setRunning] = useState(false);
  const [found, setFound] = useState<Array<Record<string, unknown>>>([]);
  const [chosen, setChosen] = useState<Set<number>>(new Set());
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const stopPolling = () => {
    if (timer.current) clearInterval(timer.current);
    timer.current = null;
  };
  useEffect(() => stopPolling, []);

  const start = async () => {
    if (starts.length === 0 || starts.some((e) => !String(e.ip ?? '').trim() || !String(e.port ?? '').trim())) return p.notify('error', t('comm.whois.needFields'));
    const cfg = starts[Math.min(gateway, starts.length - 1)];
    setFound([]);
    setChosen(new Set());
    p.notify('info', `${t('comm.whois.starting')} ${t('comm.whois.reset')}`);
    setRunning(true);
    try {
      await whoisStart({ commType: 'bacnet_ip', config: cfg, localIp: String(cfg.localIp ?? '') || '0.0.0.0', localPort: 47808, targetNetwork: network });
    } catch (e) {
      setRunning(false);
      return p.notify('error', String(e instanceof Error ? e.message : e));
    }
    stopPolling();
    timer.current = setInterval(() => {
      whoisStatus().then(
        (st) => {
          setFound(st.devices);
          if (!st.isRunning) {
            stopPolling();
            setRunning(false);
            p.notify('ok', t('comm.whois.done', st.devices.length));
          }
        },
        () => undefined,
      );
    }, WHOIS_POLL_MS);
  };
  const stop = async () => {
    stopPolling();
    await whoisStop().catch(() => undefined);
    setRunning(false);
    p.notify('info', t('comm.whois.stopped'));
  };
  const register = () => {
    const picked = found.filter((_, i) => chosen.has(i));
    const r = registerFound(p.s.bacnet, picked);
    if (r.added === 0) return p.notify('info', t('comm.whois.already'));
    p.set((s) => ({ ...s, bacnet: r.entries }));
    p.notify('ok', r.skipped > 0 ? t('comm.whois.registeredSome', r.added) : t('comm.whois.registered', r.added));
  };
  return (
    <Card title={t('comm.whois.title')}>
      <fieldset className="comm-fieldset">
        <legend>{t('comm.whois.options')}</legend>
        <div className="comm-row">
          <SelectField
            path="whois.gateway"
            label="comm.whois.gateway"
            value={String(gateway)}
            options={starts.map((e, i) => [String(i), `${String(e.ip ?? '')}:${String(e.port ?? '')}`] as [string, string])}
            onChange={(v) => setGateway(Number(v))}
          />
          <TextField path="whois.network" label="comm.whois.network" value={network} width={160} onChange={setNetwork} />
        </div>
      </fieldset>
      <div className="comm-row">
        <button disabled={running || p.readOnly} onClick={() => void start()}>
          {t('comm.whois.start')}
        </button>
        <button disabled={!running} onClick={() => void stop()}>
          {t('comm.whois.stop')}
        </button>
        <button disabled={chosen.size === 0 || p.readOnly} onClick={register}>
          {t('comm.whois.register')}
        </button>
      </div>
      {found.length > 0 && (
        <table className="comm-table">
          <tbody>
            {found.map((d, i) => (
              <tr key={i}>
                <td>
                  <input type="checkbox" checked={chosen.has(i)} onChange={(e) => setChosen((c) => (e.target.checked ? new Set(c).add(i) : new Set([...c].filter((x) => x !== i))))} />
                </td>
                <td>{String(d.deviceId ?? d.instance ?? '')}</td>
                <td>{String(d.address ?? d.ip ?? '')}</td>
                <td>{String(d.networkNumber ?? d.network ?? '')}</td>
                <td>{String(d.macAddress ?? d.mac ?? '')}</td>
                <td>{String(d.name ?? d.vendor ?? '')}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}
