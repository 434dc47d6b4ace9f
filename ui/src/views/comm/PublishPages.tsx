// The publishing pages: the Modbus gateway, the BACnet to Modbus TCP bridge
// with its map and workbook, the BACnet and OPC UA servers, the MQTT client,
// and the plug-in catalogue.
import { useEffect, useMemo, useRef, useState } from 'react';
import { saveConfigs } from '../../api/configs';
import { getBridgeValues, togglePlugin, type BridgeValues, type PluginEntry } from '../../api/commSettings';
import { getAllTags } from '../../api/tags';
import { downloadXlsx } from '../../frame/download';
import { useT, type MessageKey } from '../../messages';
import { readSheet, rowsToMappings, sampleWorkbook, SAMPLE_FILE } from './bridgeWorkbook';
import {
  BRIDGE_TYPES,
  GATEWAY_TYPES,
  OBJECT_TYPES,
  RECENT_KEYS,
  bridgeForSave,
  bridgePointKey,
  bridgeValueMap,
  bridgeValueText,
  gatewayDataTypes,
  is32Bit,
  mqttClientId,
  newBridgeRow,
  newGatewayRow,
  type Rec,
} from './commLogic';
import { Card, FieldError, SelectField, Switch, TextField } from './fields';
import { BacnetRecords, type PageProps } from './LinkPages';
import { onFilePicked } from '../../frame/filePick';
import '../../messages/comm';

/** A publishing page's title with the switch that turns the service on. */
function EnabledHead(props: { title: MessageKey; name: string; enabled: boolean; onChange: (on: boolean) => void }) {
  const t = useT();
  return (
    <div className="comm-page-head">
      <h3>{t(props.title)}</h3>
      <span className="comm-spacer" />
      <Switch name={props.name} checked={props.enabled} label={props.enabled ? t('comm.enabledOn') : t('comm.enabledOff')} onChange={props.onChange} />
    </div>
  );
}

export function GatewayPage({ p }: { p: PageProps }) {
  const t = useT();
  const g = p.s.gateway;
  const rows = Array.isArray(g.mappings) ? (g.mappings as Rec[]) : [];
  const [tags, setTags] = useState<Array<[string, string]>>([]);
  useEffect(() => {
    getAllTags().then(
      (m) => setTags(Object.values(m).flatMap((group) => Object.entries(group ?? {}).map(([id, r]) => [id, `${String(r.name ?? id)} (${id})`] as [string, string]))),
      () => undefined,
    );
  }, []);
  const patch = (r: Rec) => p.set((s) => ({ ...s, gateway: { ...s.gateway, ...r } }));
  const patchRow = (i: number, r: Rec) => patch({ mappings: rows.map((x, k) => (k === i ? { ...x, ...r } : x)) });
  return (
    <div className="comm-page" data-page="gateway">
      <EnabledHead title="comm.card.gateway" name="gateway-enabled" enabled={g.enabled === true} onChange={(v) => patch({ enabled: v })} />
      <Card title={t('comm.card.gateway.desc')}>
        <div className="comm-row">
          <TextField path="modbusSlaveConfig.port" label="comm.gateway.port" value={g.port} width={140} onChange={(v) => patch({ port: v })} />
        </div>
        <Switch checked={g.autoMapping !== false} label={g.autoMapping !== false ? t('comm.gateway.auto') : t('comm.gateway.manual')} onChange={(v) => patch({ autoMapping: v })} />
        {g.autoMapping === false && (
          <>
            <table className="comm-table">
              <thead>
                <tr>
                  <th>{t('comm.gateway.col.tag')}</th>
                  <th>{t('comm.gateway.col.type')}</th>
                  <th>{t('comm.gateway.col.address')}</th>
                  <th>{t('comm.gateway.col.dataType')}</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {rows.map((r, i) => (
                  <tr key={String(r.id ?? i)}>
                    <td>
                      <select value={String(r.tagKey ?? '')} disabled={p.readOnly} onChange={(e) => patchRow(i, { tagKey: e.target.value })}>
                        <option value="">{t('comm.gateway.chooseTag')}</option>
                        {tags.map(([id, label]) => (
                          <option key={id} value={id}>
                            {label}
                          </option>
                        ))}
                      </select>
                    </td>
                    <td>
                      <select
                        value={String(r.modbusType ?? 'Holding Register')}
                        disabled={p.readOnly}
                        onChange={(e) => {
                          const types = gatewayDataTypes(e.target.value);
                          patchRow(i, { modbusType: e.target.value, dataType: types.length === 1 ? types[0] : 'Float32' });
                        }}
                      >
                        {GATEWAY_TYPES.map((x) => (
                          <option key={x}>{x}</option>
                        ))}
                      </select>
                    </td>
                    <td>
                      <input value={String(r.address ?? '')} readOnly={p.readOnly} onChange={(e) => patchRow(i, { address: e.target.value })} />
                    </td>
                    <td>
                      <select value={String(r.dataType ?? '')} disabled={p.readOnly} onChange={(e) => patchRow(i, { dataType: e.target.value })}>
                        {gatewayDataTypes(String(r.modbusType ?? 'Holding Register')).map((x) => (
                          <option key={x}>{x}</option>
                        ))}
                      </select>
                    </td>
                    <td>
                      {!p.readOnly && (
                        <button className="danger" onClick={() => patch({ mappings: rows.filter((_, k) => k !== i) })}>
                          {t('comm.delete')}
                        </button>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            {!p.readOnly && <button onClick={() => patch({ mappings: [...rows, newGatewayRow(Date.now())] })}>+ {t('comm.gateway.addRow')}</button>}
          </>
        )}
      </Card>
    </div>
  );
}

const BRIDGE_POLL_MS = 2000;

export function BridgePage({ p }: { p: PageProps }) {
  const t = useT();
  const b = p.s.bridge ?? {};
  const rows = useMemo(() => (Array.isArray(b.mappings) ? (b.mappings as Rec[]) : []), [b.mappings]);
  const [live, setLive] = useState<BridgeValues | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  useEffect(() => {
    let gone = false;
    const read = () =>
      getBridgeValues().then(
        (v) => !gone && setLive(v),
        () => undefined,
      );
    void read();
    const timer = setInterval(read, BRIDGE_POLL_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, []);
  const values = useMemo(() => bridgeValueMap(live?.values ?? []), [live]);
  const patch = (r: Rec) => p.set((s) => ({ ...s, bridge: { ...(s.bridge ?? {}), ...r } }));
  const setRows = (next: Rec[]) => patch({ mappings: next });
  const patchRow = (i: number, r: Rec) => setRows(rows.map((x, k) => (k === i ? { ...x, ...r } : x)));
  // A data type is what the bridge's registers are laid out by: it is stored
  // at once, so a tag search made next reads the new layout.
  const changeType = (i: number, dataType: string) => {
    const next = rows.map((x, k) => (k === i ? { ...x, dataType } : x));
    setRows(next);
    if (p.readOnly) return;
    saveConfigs({ bacnetModbusBridge: bridgeForSave({ ...b, mappings: next }) }).then(
      () => p.notify('ok', `${t('comm.bridge.typeSaved')} ${t('comm.bridge.rescan')}`),
      (e: unknown) => p.notify('error', `${t('comm.saveFailed')}: ${e instanceof Error ? e.message : String(e)}`),
    );
  };
  const importFile = async (f: File) => {
    try {
      const added = rowsToMappings(await readSheet(f.name, await f.arrayBuffer()), Date.now());
      setRows([...rows, ...added]);
      p.notify('ok', t('comm.bridge.imported', added.length));
    } catch (e) {
      p.notify('error', t('comm.bridge.importFailed', e instanceof Error ? e.message : String(e)));
    }
  };
  const on = b.enabled === true;
  return (
    <div className="comm-page" data-page="bacnet_modbus_bridge">
      <EnabledHead
        title="comm.card.bacnet_modbus_bridge"
        name="bridge-enabled"
        enabled={on}
        onChange={(v) => {
          patch({ enabled: v });
          p.notify('info', `${t('comm.bridge.switched')} ${t('comm.bridge.saveToApply')}`);
        }}
      />
      <Card title={t('comm.card.bacnet_modbus_bridge.desc')}>
        <div className="comm-row">
          <TextField path="bacnetModbusBridge.port" label="comm.bridge.port" value={b.port} width={140} onChange={(v) => patch({ port: v })} />
          <TextField path="bacnetModbusBridge.localIp" label="comm.bridge.localIp" value={b.localIp} recent={RECENT_KEYS.ip} onChange={(v) => patch({ localIp: v })} />
          <TextField path="bacnetModbusBridge.pollMs" label="comm.bridge.pollMs" value={b.pollMs} width={140} onChange={(v) => patch({ pollMs: v })} />
        </div>
        <p className="comm-help">{t('comm.bridge.pollHelp')}</p>
      </Card>
      <BacnetRecords p={p} bridge />
      <Card
        title={t('comm.bridge.mappings', rows.length)}
        actions={
          <>
            <button onClick={() => void sampleWorkbook().then((bytes) => downloadXlsx(SAMPLE_FILE, bytes))}>{t('comm.bridge.sample')}</button>
            {!p.readOnly && (
              <>
                <button onClick={() => fileInput.current?.click()}>{t('comm.bridge.import')}</button>
                <input
                  ref={fileInput}
                  type="file"
                  accept=".xlsx,.xls,.csv"
                  hidden
                  data-testid="bridge-import"
                  onChange={onFilePicked(importFile)}
                />
                <button onClick={() => setRows([...rows, newBridgeRow(Date.now())])}>+ {t('comm.bridge.addRow')}</button>
              </>
            )}
          </>
        }
      >
        <table className="comm-table" data-testid="bridge-map">
          <thead>
            <tr>
              <th>{t('comm.bridge.col.device')}</th>
              <th>{t('comm.bridge.col.object')}</th>
              <th>{t('comm.bridge.col.inst')}</th>
              <th>{t('comm.bridge.col.fc')}</th>
              <th>{t('comm.bridge.col.address')}</th>
              <th title={t('comm.bridge.typeHelp')}>{t('comm.bridge.col.type')}</th>
              <th>{t('comm.bridge.col.pri')}</th>
              <th>{t('comm.bridge.col.writable')}</th>
              <th>{t('comm.bridge.col.value')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => {
              const v = bridgeValueText(r, values.get(bridgePointKey(r)));
              const path = (f: string) => `bacnetModbusBridge.mappings[${i}].${f}`;
              const cell = (f: string, width = 70) => (
                <td>
                  <input name={path(f)} style={{ width }} value={String(r[f] ?? '')} readOnly={p.readOnly} onChange={(e) => patchRow(i, { [f]: e.target.value })} />
                  <FieldError path={path(f)} />
                </td>
              );
              return (
                <tr key={String(r.id ?? i)} data-point={bridgePointKey(r)}>
                  {cell('deviceId', 80)}
                  <td>
                    <select value={String(r.objectType ?? 'AI')} disabled={p.readOnly} onChange={(e) => patchRow(i, { objectType: e.target.value })}>
                      {(OBJECT_TYPES.includes(String(r.objectType)) ? OBJECT_TYPES : [String(r.objectType), ...OBJECT_TYPES]).map((x) => (
                        <option key={x}>{x}</option>
                      ))}
                    </select>
                  </td>
                  {cell('instance', 60)}
                  {cell('fc', 40)}
                  {cell('address', 70)}
                  <td>
                    <select value={String(r.dataType ?? 'Int16')} disabled={p.readOnly} onChange={(e) => changeType(i, e.target.value)}>
                      {BRIDGE_TYPES.map((x) => (
                        <option key={x}>{x}</option>
                      ))}
                    </select>
                  </td>
                  {cell('priority', 40)}
                  <td>
                    <input type="checkbox" checked={r.writable === true} disabled={p.readOnly} onChange={(e) => patchRow(i, { writable: e.target.checked })} />
                  </td>
                  <td className={`comm-value${v.stale ? ' stale' : ''}`} data-testid="bridge-value">
                    {v.text === null ? t('comm.bridge.noValue') : v.stale ? t('comm.bridge.stale', v.text) : v.text}
                  </td>
                  <td>
                    {!p.readOnly && (
                      <button className="danger" onClick={() => setRows(rows.filter((_, k) => k !== i))}>
                        {t('comm.delete')}
                      </button>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </Card>
    </div>
  );
}

/** Whether the bridge map must be stored at once when the page opens (a 32-bit type lays out two registers). */
export const bridgeNeedsTypeSave = (b: Rec | null): boolean => Array.isArray(b?.mappings) && (b.mappings as Rec[]).some((r) => is32Bit(r.dataType));

export function BacnetServerPage({ p }: { p: PageProps }) {
  const t = useT();
  const c = p.s.bacnetServer;
  const patch = (r: Rec) => p.set((s) => ({ ...s, bacnetServer: { ...s.bacnetServer, ...r } }));
  return (
    <div className="comm-page" data-page="bacnet_server">
      <EnabledHead title="comm.card.bacnet_server" name="bacnet-server-enabled" enabled={c.enabled === true} onChange={(v) => patch({ enabled: v })} />
      <Card title={t('comm.card.bacnet_server.desc')}>
        <div className="comm-row">
          <TextField path="bacnetServerConfig.deviceId" label="comm.server.deviceId" value={c.deviceId} width={160} onChange={(v) => patch({ deviceId: v })} />
          <TextField path="bacnetServerConfig.deviceName" label="comm.server.deviceName" value={c.deviceName} onChange={(v) => patch({ deviceName: v })} />
        </div>
        <div className="comm-row">
          <TextField path="bacnetServerConfig.port" label="comm.server.port" value={c.port} width={140} onChange={(v) => patch({ port: v })} />
          <TextField path="bacnetServerConfig.networkId" label="comm.server.networkId" value={c.networkId} width={140} onChange={(v) => patch({ networkId: v })} />
        </div>
      </Card>
    </div>
  );
}

export function OpcUaPage({ p }: { p: PageProps }) {
  const t = useT();
  const c = p.s.opcua;
  const patch = (r: Rec) => p.set((s) => ({ ...s, opcua: { ...s.opcua, ...r } }));
  return (
    <div className="comm-page" data-page="opcua_server">
      <EnabledHead title="comm.card.opcua_server" name="opcua-enabled" enabled={c.enabled === true} onChange={(v) => patch({ enabled: v })} />
      <Card title={t('comm.card.opcua_server.desc')}>
        <TextField path="opcUaServerConfig.endpointUrl" label="comm.opcua.endpoint" value={c.endpointUrl} onChange={(v) => patch({ endpointUrl: v })} />
        <Switch checked={c.securityNone !== false} label={t('comm.opcua.none')} onChange={(v) => patch({ securityNone: v })} />
        <Switch checked={c.securityBasic256 !== false} label={t('comm.opcua.basic256')} onChange={(v) => patch({ securityBasic256: v })} />
      </Card>
    </div>
  );
}

export function MqttPage({ p, newPassword, setNewPassword }: { p: PageProps; newPassword: string | null; setNewPassword: (v: string | null) => void }) {
  const t = useT();
  const c = p.s.mqtt;
  const patch = (r: Rec) => p.set((s) => ({ ...s, mqtt: { ...s.mqtt, ...r } }));
  const stored = c.passwordSet === true;
  return (
    <div className="comm-page" data-page="mqtt">
      <EnabledHead title="comm.card.mqtt" name="mqtt-enabled" enabled={c.enabled === true} onChange={(v) => patch({ enabled: v })} />
      <Card title={t('comm.card.mqtt.desc')}>
        <div className="comm-row">
          <TextField path="mqttConfig.brokerUrl" label="comm.mqtt.broker" value={c.brokerUrl} recent={RECENT_KEYS.url} placeholder="mqtt://127.0.0.1" onChange={(v) => patch({ brokerUrl: v })} />
          <TextField path="mqttConfig.port" label="comm.mqtt.port" value={c.port} width={110} onChange={(v) => patch({ port: v })} />
        </div>
        <div className="comm-row">
          <TextField path="mqttConfig.clientId" label="comm.mqtt.clientId" value={c.clientId} onChange={(v) => patch({ clientId: v })} />
          {!p.readOnly && (
            <button className="comm-inline-btn" onClick={() => patch({ clientId: mqttClientId() })}>
              {t('comm.mqtt.autoId')}
            </button>
          )}
        </div>
        <div className="comm-row">
          <TextField path="mqttConfig.topic" label="comm.mqtt.topic" value={c.topic} onChange={(v) => patch({ topic: v })} />
          <SelectField path="mqttConfig.qos" label="comm.mqtt.qos" value={String(c.qos ?? 1)} options={['0', '1', '2']} onChange={(v) => patch({ qos: v })} />
          <TextField path="mqttConfig.keepAlive" label="comm.mqtt.keepAlive" value={c.keepAlive} width={120} onChange={(v) => patch({ keepAlive: v })} />
        </div>
        <div className="comm-row">
          <TextField path="mqttConfig.username" label="comm.mqtt.username" value={c.username} onChange={(v) => patch({ username: v })} />
          {stored && newPassword === null ? (
            <div className="comm-field comm-secret" data-testid="mqtt-password-set">
              <span className="comm-label">{t('comm.mqtt.password')}</span>
              <span className="comm-secret-state">
                ●●●●●● · {t('comm.mqtt.passwordSet')}
                {!p.readOnly && <button onClick={() => setNewPassword('')}>{t('comm.mqtt.replace')}</button>}
              </span>
            </div>
          ) : (
            <>
              <TextField path="mqttConfig.password" label="comm.mqtt.password" type="password" value={newPassword ?? ''} onChange={(v) => setNewPassword(v)} />
              {stored && (
                <button className="comm-inline-btn" onClick={() => setNewPassword(null)}>
                  {t('comm.mqtt.keep')}
                </button>
              )}
            </>
          )}
        </div>
      </Card>
    </div>
  );
}

export function PluginsPage(props: { plugins: PluginEntry[]; setPlugins: (p: PluginEntry[]) => void; readOnly: boolean; notify: PageProps['notify'] }) {
  const t = useT();
  const toggle = (e: PluginEntry) =>
    togglePlugin(e.id, !e.installed).then(props.setPlugins, (err: unknown) => props.notify('error', t('comm.plugins.failed', err instanceof Error ? err.message : String(err))));
  return (
    <div className="comm-page" data-page="plugins">
      <div className="comm-page-head">
        <h3>{t('comm.plugins.title')}</h3>
      </div>
      <p className="comm-help">{t('comm.plugins.help')}</p>
      <div className="comm-plugins">
        {props.plugins.map((e) => (
          <label key={e.id} className={`inline comm-plugin${e.coming_soon ? ' soon' : ''}`} data-plugin={e.id}>
            <input type="checkbox" checked={e.installed} disabled={e.coming_soon || props.readOnly} onChange={() => void toggle(e)} />
            <span className="comm-plugin-text">
              <strong>{e.name}</strong>
              <span>{e.desc ?? ''}</span>
            </span>
            {e.coming_soon && <span className="comm-badge">{t('comm.plugins.soon')}</span>}
          </label>
        ))}
      </div>
    </div>
  );
}
