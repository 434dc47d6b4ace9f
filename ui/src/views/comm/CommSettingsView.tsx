// The communication settings dialog: the link and publishing records of the
// configs store edited as one copy, checked by the server's own rules before
// one save writes them all; connection tests that only read; and the
// plug-ins. A refused save keeps every edit and marks the refused field.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ApiError } from '../../api/client';
import { connectLink, getPlugins, testConnection, type PluginEntry, type Reply } from '../../api/commSettings';
import { getConfigs, saveConfigs } from '../../api/configs';
import { invoke, isDesktop } from '../../bridge';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT, type MessageKey } from '../../messages';
import {
  BRIDGE_DEFAULT,
  COLLECTION,
  PLUGIN_OF,
  PUBLISHING,
  RECENT_KEYS,
  bridgeForSave,
  checkState,
  hasChanges,
  isDevice,
  linkLabel,
  pageOfPath,
  refusalField,
  remember,
  saveBody,
  stateFromConfigs,
  testBody,
  testOutcome,
  type CommState,
  type FieldErrors,
  type PageId,
  type ProtocolId,
  type Rec,
} from './commLogic';
import { Form, readRecent } from './fields';
import { BacnetPage, LonworksPage, OverviewPage, RestPage, RtuPage, TcpPage, type PageProps } from './LinkPages';
import { BacnetServerPage, BridgePage, GatewayPage, MqttPage, OpcUaPage, PluginsPage, bridgeNeedsTypeSave } from './PublishPages';
import './comm.css';
import '../../messages/comm';

type Tab = 'collect' | 'publish' | 'plugins';
type Notice = { kind: 'ok' | 'error' | 'info'; text: string } | null;

interface History {
  past: CommState[];
  present: CommState;
  future: CommState[];
}

const HOLD_AFTER_TEST_MS = 2000;
const HIGHLIGHT_KEY = 'scada_comm_highlight_shown';
const UNDO_DEPTH = 100;

const tabOf = (page: PageId): Tab => (page === 'plugins' ? 'plugins' : (PUBLISHING as readonly string[]).includes(page) ? 'publish' : 'collect');

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function CommSettingsView(props: { readOnly: boolean; onClose: () => void }) {
  const t = useT();
  const readOnly = props.readOnly;
  const [history, setHistory] = useState<History | null>(null);
  const [opened, setOpened] = useState<CommState | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [page, setPage] = useState<PageId>('overview');
  const [tab, setTab] = useState<Tab>('collect');
  const [visited, setVisited] = useState<PageId[]>([]);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [checked, setChecked] = useState(false);
  const [notice, setNotice] = useState<Notice>(null);
  const [log, setLog] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [saving, setSaving] = useState(false);
  const [plugins, setPlugins] = useState<PluginEntry[]>([]);
  const [localIps, setLocalIps] = useState<string[]>([]);
  const [newPassword, setNewPassword] = useState<string | null>(null);
  const [confirmClose, setConfirmClose] = useState(false);
  const [highlight, setHighlight] = useState(false);
  const typeSaved = useRef(false);

  const s = history?.present ?? null;
  // The state shown now, for a save that ends after the user edited on.
  const shown = useRef(s);
  shown.current = s;

  const load = useCallback(async () => {
    const data = await getConfigs();
    const st = stateFromConfigs(data);
    setHistory({ past: [], present: st, future: [] });
    setOpened(st);
    return st;
  }, []);

  useEffect(() => {
    load().then(
      (st) => {
        if (st.enabled.length === 0 && !sessionStorage.getItem(HIGHLIGHT_KEY)) {
          sessionStorage.setItem(HIGHLIGHT_KEY, 'true');
          setHighlight(true);
        }
      },
      (e: unknown) => setLoadError(errorText(e)),
    );
    getPlugins().then(setPlugins, () => undefined);
    if (isDesktop())
      invoke<unknown>('get_available_local_ips').then(
        (v) => setLocalIps(Array.isArray(v) ? v.map(String) : []),
        () => undefined,
      );
  }, [load]);

  const set = useCallback((fn: (s: CommState) => CommState) => {
    setHistory((h) => {
      if (!h) return h;
      const next = fn(h.present);
      if (next === h.present) return h;
      return { past: [...h.past, h.present].slice(-UNDO_DEPTH), present: next, future: [] };
    });
  }, []);
  const undo = useCallback(() => setHistory((h) => (h && h.past.length ? { past: h.past.slice(0, -1), present: h.past[h.past.length - 1], future: [h.present, ...h.future] } : h)), []);
  const redo = useCallback(() => setHistory((h) => (h && h.future.length ? { past: [...h.past, h.present], present: h.future[0], future: h.future.slice(1) } : h)), []);

  // Once a save was refused the marks follow the edits.
  useEffect(() => {
    if (checked && s) setErrors(checkState(s).fields);
  }, [checked, s]);

  const hidden = useMemo(() => {
    const out = new Set<ProtocolId>();
    for (const [proto, id] of Object.entries(PLUGIN_OF) as Array<[ProtocolId, string]>) {
      const entry = plugins.find((p) => p.id === id);
      if (entry && !entry.installed) out.add(proto);
    }
    return out;
  }, [plugins]);

  const notify = useCallback((kind: 'ok' | 'error' | 'info', text: string) => setNotice({ kind, text }), []);

  const open = useCallback(
    (next: PageId) => {
      setPage((cur) => {
        if (cur !== next) setVisited((v) => [...v, cur]);
        return next;
      });
      setTab(tabOf(next));
      // The bridge record is carried by a save only once its page was opened.
      if (next === 'bacnet_modbus_bridge') {
        setHistory((h) => (h && !h.present.bridge ? { ...h, present: { ...h.present, bridge: { ...BRIDGE_DEFAULT } } } : h));
      }
    },
    [],
  );

  // A map that opens with a 32-bit type is stored once at once, as a type change is.
  useEffect(() => {
    if (page !== 'bacnet_modbus_bridge' || typeSaved.current || readOnly || !s?.bridge) return;
    typeSaved.current = true;
    if (bridgeNeedsTypeSave(s.bridge)) void saveConfigs({ bacnetModbusBridge: bridgeForSave(s.bridge) }).catch(() => undefined);
  }, [page, s, readOnly]);

  const back = () => {
    const prev = visited[visited.length - 1];
    if (prev === undefined) return;
    setVisited((v) => v.slice(0, -1));
    setPage(prev);
    setTab(tabOf(prev));
  };

  const rememberRecent = (st: CommState) => {
    const ips = [...st.tcp.flatMap((l) => String(l.ip ?? '').split(',')), ...st.bacnet.filter((e) => !isDevice(e)).map((e) => String(e.ip ?? '')), ...st.lonworks.map((l) => String(l.ip ?? ''))];
    const ports = [...st.tcp, ...st.bacnet.filter((e) => !isDevice(e))].map((l) => String(l.port ?? ''));
    const urls = [...st.rest.map((l) => String(l.endpointUrl ?? '')), String(st.mqtt.brokerUrl ?? '')];
    const params = st.rest.flatMap((l) => [String(l.param ?? ''), String(l.writeParam ?? '')]);
    for (const [key, values] of [
      [RECENT_KEYS.ip, ips],
      [RECENT_KEYS.port, ports],
      [RECENT_KEYS.url, urls],
      [RECENT_KEYS.param, params],
    ] as const)
      localStorage.setItem(key, JSON.stringify(remember(readRecent(key), values)));
  };

  const save = useCallback(
    async (edited: CommState, closeAfter: boolean): Promise<boolean> => {
      if (readOnly || saving) return false;
      // The protocol of the collection page being edited is the one the save names.
      const st = (COLLECTION as readonly string[]).includes(page) ? { ...edited, uiCommType: page } : edited;
      const check = checkState(st);
      setChecked(true);
      setErrors(check.fields);
      const firstBad = Object.keys(check.fields)[0];
      if (firstBad) {
        const where = pageOfPath(firstBad);
        if (where) open(where);
        notify('error', check.messages.length ? check.messages.map((k) => t(k as MessageKey)).join('\n') : t('comm.fixFields'));
        return false;
      }
      setSaving(true);
      try {
        rememberRecent(st);
        await saveConfigs(saveBody(st, newPassword));
      } catch (e) {
        const msg = errorText(e);
        const named = e instanceof ApiError ? refusalField(msg) : null;
        if (named) {
          setErrors((x) => ({ ...x, [named.path]: named.verdict }));
          const where = pageOfPath(named.path);
          if (where) open(where);
        }
        notify('error', `${t('comm.saveFailed')}: ${msg}`);
        return false;
      } finally {
        setSaving(false);
      }
      setChecked(false);
      setErrors({});
      setNewPassword(null);
      if (closeAfter) {
        notify('ok', t('comm.saved'));
        props.onClose();
        return true;
      }
      // What the server stored (channel ids of serial links, the password flag)
      // is what the dialog shows next, unless the user edited on while the save
      // ran: those edits stay on screen for the next save.
      const stored = await getConfigs().then(stateFromConfigs, () => null);
      if (stored && shown.current === edited) {
        setHistory({ past: [], present: stored, future: [] });
        setOpened(stored);
      }
      notify('ok', t('comm.saved'));
      return true;
    },
    [readOnly, saving, page, newPassword, notify, open, t, props.onClose],
  );

  const runTests = useCallback(
    async (type: ProtocolId, index?: number) => {
      if (!s || busy) return;
      const list: Rec[] =
        type === 'tcp' ? s.tcp : type === 'rtu' ? s.rtu : type === 'bacnet_ip' ? s.bacnet : type === 'restapi' ? s.rest : type === 'lonworks' ? s.lonworks : [];
      const chosen = (index === undefined ? list.map((l, i) => ({ l, i })) : [{ l: list[index], i: index }]).filter((x) => x.l && (type !== 'bacnet_ip' || !isDevice(x.l)));
      if (chosen.length === 0) return notify('info', t('comm.test.none'));
      setBusy(true);
      const lines: string[] = [];
      const say = (line: string) => {
        lines.push(line);
        setLog([...lines]);
      };
      if (chosen.length > 1) say(t('comm.test.start', chosen.length));
      let last: Notice = null;
      for (const { l, i } of chosen) {
        say(t('comm.test.trying', i + 1, linkLabel(type, l)));
        if (type === 'bacnet_ip' && (!String(l.ip ?? '').trim() || !String(l.port ?? '').trim())) {
          say(t('comm.test.bacnetFields'));
          last = { kind: 'error', text: t('comm.test.bacnetFields') };
          continue;
        }
        let reply: Reply;
        try {
          reply = type === 'rtu' ? ((await invoke<Reply>('modbus_rtu_test_connection', 'rtu', { type: 'rtu', ...l })) ?? { success: false }) : await testConnection(testBody(type, l));
        } catch (e) {
          reply = { status: 'error', message: errorText(e) };
        }
        const out = testOutcome(type, reply);
        const text = out.ok ? t(out.key) : out.key === 'comm.test.timeout' ? t(out.key) : t(out.key, out.detail);
        say(text);
        last = { kind: out.ok ? 'ok' : 'error', text };
      }
      if (last) setNotice(last);
      setTimeout(() => setBusy(false), HOLD_AFTER_TEST_MS);
    },
    [s, busy, notify, t],
  );

  const connect = useCallback(
    async (type: ProtocolId) => {
      if (!s || busy || readOnly) return;
      setBusy(true);
      try {
        let reply: Reply;
        if (type === 'rtu') reply = (await invoke<Reply>('modbus_rtu_connect', s.rtu)) ?? { success: false };
        else {
          const first = (type === 'tcp' ? s.tcp : type === 'bacnet_ip' ? s.bacnet : type === 'restapi' ? s.rest : s.lonworks)[0] ?? {};
          reply = await connectLink({ type, ...first });
        }
        if (reply.status !== 'success' && reply.success !== true) throw new Error(String(reply.message ?? ''));
        const next = { ...s, enabled: s.enabled.includes(type) ? s.enabled : [...s.enabled, type], uiCommType: type };
        set(() => next);
        if (await save(next, false)) notify('ok', t('comm.connect.ok'));
      } catch (e) {
        notify('error', `${t('comm.connect.failed')}: ${errorText(e)}`);
      } finally {
        setBusy(false);
      }
    },
    [s, busy, readOnly, set, save, notify, t],
  );

  const requestClose = useCallback(() => {
    if (s && opened && hasChanges(opened, s) && !readOnly) setConfirmClose(true);
    else props.onClose();
  }, [s, opened, readOnly, props]);

  // Keys of the dialog: save, undo and redo. Escape is the frame's.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || !s) return;
      const k = e.key.toLowerCase();
      if (k === 's') {
        e.preventDefault();
        void save(s, false);
      } else if (k === 'z' && !readOnly) {
        e.preventDefault();
        if (e.shiftKey) redo();
        else undo();
      } else if (k === 'y' && !readOnly) {
        e.preventDefault();
        redo();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [s, save, undo, redo, readOnly]);

  const pageProps: PageProps | null = s
    ? { s, set: readOnly ? () => undefined : set, readOnly, test: (ty, i) => void runTests(ty, i), connect: (ty) => void connect(ty), busy, notify, open, hidden, localIps }
    : null;

  const tree: Array<{ id: PageId; label: MessageKey; depth: number } | { group: MessageKey }> =
    tab === 'collect'
      ? [
          { id: 'overview', label: 'comm.tree.overview', depth: 0 },
          { group: 'comm.tree.modbus' },
          { id: 'rtu', label: 'comm.tree.rtu', depth: 1 },
          { id: 'tcp', label: 'comm.tree.tcp', depth: 1 },
          { group: 'comm.tree.bacnet' },
          { id: 'bacnet_ip', label: 'comm.tree.bacnetIp', depth: 1 },
          { id: 'restapi', label: 'comm.tree.http', depth: 0 },
          ...(hidden.has('lonworks') ? [] : [{ group: 'comm.tree.lon' as MessageKey }, { id: 'lonworks' as PageId, label: 'comm.tree.lonworks' as MessageKey, depth: 1 }]),
        ]
      : tab === 'publish'
        ? [
            { group: 'comm.tree.gateways' },
            ...PUBLISHING.map((id) => ({ id: id as PageId, label: `comm.card.${id}` as MessageKey, depth: 1 })),
          ]
        : [{ id: 'plugins', label: 'comm.tab.plugins', depth: 0 }];

  const chooseTab = (next: Tab) => {
    setTab(next);
    open(next === 'collect' ? 'overview' : next === 'publish' ? 'gateway' : 'plugins');
  };

  return (
    <DialogFrame title={t('comm.title')} onClose={confirmClose ? () => setConfirmClose(false) : requestClose} width={1180} height={820}>
      <div className={`comm${highlight ? ' highlight' : ''}`} data-testid="comm-settings">
        {!s || !pageProps ? (
          <div className="comm-loading">{loadError ? t('comm.loadFailed', loadError) : t('comm.loading')}</div>
        ) : (
          <Form.Provider value={{ errors, readOnly }}>
            <div className="comm-tabs" role="tablist">
              {(['collect', 'publish', 'plugins'] as const).map((x) => (
                <button key={x} role="tab" aria-selected={tab === x} className={tab === x ? 'active' : ''} onClick={() => chooseTab(x)}>
                  {t(`comm.tab.${x}`)}
                </button>
              ))}
              {readOnly && <span className="comm-readonly">{t('comm.readOnly')}</span>}
            </div>
            <div className="comm-main">
              <nav className="comm-tree">
                <button className="comm-back" disabled={visited.length === 0} onClick={back}>
                  ← {t('comm.back')}
                </button>
                {tree.map((n, i) =>
                  'group' in n ? (
                    <div key={`g${i}`} className="comm-tree-group">
                      {t(n.group)}
                    </div>
                  ) : hidden.has(n.id as ProtocolId) ? null : (
                    <button key={n.id} data-tree={n.id} className={`comm-tree-item d${n.depth}${page === n.id ? ' active' : ''}${Object.keys(errors).some((p) => pageOfPath(p) === n.id) ? ' bad' : ''}`} onClick={() => open(n.id)}>
                      {t(n.label)}
                    </button>
                  ),
                )}
              </nav>
              <div className="comm-content">
                {page === 'overview' && <OverviewPage p={pageProps} publishing={false} />}
                {page === 'tcp' && <TcpPage p={pageProps} />}
                {page === 'rtu' && <RtuPage p={pageProps} />}
                {page === 'bacnet_ip' && <BacnetPage p={pageProps} />}
                {page === 'restapi' && <RestPage p={pageProps} />}
                {page === 'lonworks' && <LonworksPage p={pageProps} />}
                {page === 'gateway' && <GatewayPage p={pageProps} />}
                {page === 'bacnet_modbus_bridge' && <BridgePage p={pageProps} />}
                {page === 'bacnet_server' && <BacnetServerPage p={pageProps} />}
                {page === 'opcua_server' && <OpcUaPage p={pageProps} />}
                {page === 'mqtt' && <MqttPage p={pageProps} newPassword={newPassword} setNewPassword={setNewPassword} />}
                {page === 'plugins' && <PluginsPage plugins={plugins} setPlugins={setPlugins} readOnly={readOnly} notify={notify} />}
                {tab === 'publish' && page !== 'plugins' && <OverviewPage p={pageProps} publishing />}
              </div>
            </div>
            {log.length > 0 && (
              <pre className="comm-log" data-testid="comm-test-log">
                {log.join('\n')}
              </pre>
            )}
            <div className="comm-footer">
              <div className={`comm-notice ${notice?.kind ?? ''}`} role="status" data-testid="comm-notice">
                {notice?.text ?? ''}
              </div>
              <button disabled={readOnly || saving} onClick={() => void save(s, false)}>
                {t('comm.save')}
              </button>
              <button className="primary" disabled={readOnly || saving} onClick={() => void save(s, true)}>
                {t('comm.saveClose')}
              </button>
              <button onClick={requestClose}>{t('comm.close')}</button>
            </div>
          </Form.Provider>
        )}
        {confirmClose && opened && (
          <ConfirmClose
            onYes={() => {
              setHistory({ past: [], present: opened, future: [] });
              setConfirmClose(false);
              props.onClose();
            }}
            onNo={() => setConfirmClose(false)}
          />
        )}
      </div>
    </DialogFrame>
  );
}

function ConfirmClose(props: { onYes: () => void; onNo: () => void }) {
  const t = useT();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        props.onYes();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props]);
  return (
    <div className="comm-confirm" role="alertdialog" aria-label={t('comm.confirmClose.title')}>
      <div className="comm-confirm-box">
        <strong>{t('comm.confirmClose.title')}</strong>
        <p>{t('comm.confirmClose.lost')}</p>
        <p>{t('comm.confirmClose.ask')}</p>
        <div className="dialog-buttons">
          <button onClick={props.onNo}>{t('comm.cancel')}</button>
          <button className="primary" onClick={props.onYes}>
            {t('comm.confirmClose.yes')}
          </button>
        </div>
      </div>
    </div>
  );
}

