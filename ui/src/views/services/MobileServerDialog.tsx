// The mobile link server: start and stop, the public (tunnel) address and
// its site, which tags it sends under which standard alias, the central
// service's endpoints and the site key, and the server's REST API document.
import { useCallback, useEffect, useState } from 'react';
import { ApiError } from '../../api/client';
import { centralGet, exposedTags, mobileServerStart, mobileServerStatus, mobileServerStop } from '../../api/services';
import { invoke, isDesktop } from '../../bridge';
import { useShellStore } from '../../frame/shellStore';
import { useT } from '../../messages';
import { CENTRAL_BASE, CENTRAL_HOST, KEYS } from './edgeSettings';
import { aliasCatalogue, startableCount, type AliasEntry } from './exposure';
import { ApiTab } from './ApiTab';
import { apiBase } from './apiDocument';
import { ExposureTab } from './ExposureTab';
import { readLocal, settleStoredSettings, storeSetting } from './mobileSettings';
import { PushTab } from './PushTab';
import { MOBILE_CHANGED, useServerFlags } from './serverFlags';
import './services.css';
import '../../messages/services';

export const MOBILE_PORT = 5002;
type Tab = 'general' | 'tags' | 'api' | 'push';

/** The address other devices reach this PC by: the desktop's, else the page's host; loopback names are no use to them. */
async function localAddress(): Promise<string> {
  let a = '';
  if (isDesktop()) a = await invoke<unknown>('get_local_ip').then((v) => (typeof v === 'string' ? v : ''), () => '');
  if (!a || a === '127.0.0.1') a = location.hostname;
  return a === 'localhost' || a === '127.0.0.1' || a === '' ? '192.168.0.x' : a;
}

async function loadAliasCatalogue(tunnel: string): Promise<AliasEntry[]> {
  let server = '';
  try {
    server = tunnel ? new URL(tunnel).host : '';
  } catch {
    server = '';
  }
  const q = server ? `?server=${encodeURIComponent(server)}` : '';
  for (const path of ['/tag-alias', '/edge/tag-alias']) {
    try {
      const list = aliasCatalogue((await centralGet(`${CENTRAL_BASE}${path}${q}`)).body);
      if (list.length) return list;
    } catch {
      // the next address, else none
    }
  }
  return [];
}

export function MobileServerDialog() {
  const t = useT();
  const [tab, setTab] = useState<Tab>('general');
  const [running, setRunning] = useState<boolean | null>(null);
  const [port, setPort] = useState(MOBILE_PORT);
  const [host, setHost] = useState('0.0.0.0');
  const [address, setAddress] = useState('');
  const [tunnel, setTunnel] = useState(() => readLocal(KEYS.tunnel) ?? '');
  const [siteId, setSiteId] = useState(() => readLocal(KEYS.siteId) ?? '1');
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ kind: 'error' | 'ok'; text: string } | null>(null);
  const [catalogue, setCatalogue] = useState<AliasEntry[]>([]);
  const [interval, setIntervalS] = useState(30);
  const [offline, setOffline] = useState(typeof navigator !== 'undefined' && navigator.onLine === false);

  const readStatus = useCallback(async () => {
    const s = await mobileServerStatus().catch(() => null);
    const on = s?.running ?? false;
    setRunning(on);
    if (s?.port) setPort(s.port);
    setHost(s?.host ?? '0.0.0.0');
    storeSetting(KEYS.running, String(on));
    useServerFlags.getState().set({ mobile: on });
    return on;
  }, []);

  useEffect(() => {
    void readStatus();
    setIntervalS(settleStoredSettings());
    void localAddress().then(setAddress);
    void loadAliasCatalogue(readLocal(KEYS.tunnel) ?? '').then(setCatalogue);
    const on = () => setOffline(false);
    const off = () => setOffline(true);
    window.addEventListener('online', on);
    window.addEventListener('offline', off);
    return () => {
      window.removeEventListener('online', on);
      window.removeEventListener('offline', off);
    };
  }, [readStatus]);

  const failure = (e: unknown) => (e instanceof ApiError && e.status === 0 ? t('mob.unreachable') : e instanceof Error ? e.message : String(e));

  const start = async () => {
    setBusy(true);
    setNote(null);
    try {
      if (startableCount(await exposedTags()) === 0) {
        setNote({ kind: 'error', text: t('mob.noAliasTags') });
        return;
      }
      const r = await mobileServerStart(MOBILE_PORT, host);
      if (r.body?.status !== 'success') setNote({ kind: 'error', text: t('mob.startFailed', r.body?.message ?? `HTTP ${r.status}`) });
      await readStatus();
      window.dispatchEvent(new Event(MOBILE_CHANGED));
    } catch (e) {
      setNote({ kind: 'error', text: t('mob.startFailed', failure(e)) });
    } finally {
      setBusy(false);
    }
  };

  const stop = async () => {
    setBusy(true);
    setNote(null);
    try {
      const r = await mobileServerStop();
      if (r.body?.status !== 'success') setNote({ kind: 'error', text: t('mob.stopFailed', r.body?.message ?? `HTTP ${r.status}`) });
      await readStatus();
      window.dispatchEvent(new Event(MOBILE_CHANGED));
    } catch (e) {
      setNote({ kind: 'error', text: t('mob.stopFailed', failure(e)) });
    } finally {
      setBusy(false);
    }
  };

  const lookUpSite = async () => {
    setNote(null);
    const tun = tunnel.trim();
    if (!tun) {
      setNote({ kind: 'error', text: t('mob.tunnelFirst') });
      return;
    }
    try {
      const r = await centralGet(`${CENTRAL_BASE}/api/site?tunnelUrl=${encodeURIComponent(tun)}`);
      if (r.status === 404) return setNote({ kind: 'error', text: t('mob.site404') });
      if (r.status >= 500) return setNote({ kind: 'error', text: t('mob.site500', CENTRAL_HOST, r.status) });
      const id = (r.body as { id?: unknown } | null)?.id;
      if (id === undefined || id === null || id === '') return setNote({ kind: 'error', text: t('mob.siteNone') });
      storeSetting(KEYS.siteId, String(id));
      setSiteId(String(id));
      setNote({ kind: 'ok', text: t('mob.siteSaved') });
    } catch (e) {
      setNote({ kind: 'error', text: t('mob.siteUnreachable', CENTRAL_HOST, e instanceof Error ? e.message : String(e)) });
    }
  };

  const tabs: Array<[Tab, string]> = [
    ['general', t('mob.tab.general')],
    ['tags', t('mob.tab.tags')],
    ['api', t('mob.tab.api')],
    ['push', t('mob.tab.push')],
  ];

  return (
    <div className="svc mobile" data-testid="mobile-server" data-running={running === null ? undefined : String(running)}>
      <div className="svc-row mobile-head">
        <span className={`svc-light ${running ? 'on blink' : ''}`} />
        <strong>{t('mob.title')}</strong>
        <span className="svc-muted">{t('mob.header', port)}</span>
        <div className="svc-tabs" role="tablist">
          {tabs.map(([id, label]) => (
            <button key={id} role="tab" aria-selected={tab === id} className={tab === id ? 'active' : ''} onClick={() => {
                setTab(id);
                setNote(null);
              }}>
              {label}
            </button>
          ))}
        </div>
      </div>
      {note && (
        <p className={note.kind === 'error' ? 'svc-error' : 'svc-ok'} role={note.kind === 'error' ? 'alert' : 'status'} data-testid="mobile-note">
          {note.text}
        </p>
      )}
      {tab === 'general' && (
        <div className="svc mobile-general">
          <div className={`svc-state ${running ? 'on' : 'off'}`} data-testid="mobile-state">
            <span className={`svc-light ${running ? 'blink' : ''}`} />
            <div>
              <strong>{running ? t('mob.running') : t('mob.stopped')}</strong>
              <div className="svc-muted">
                {t('mob.localAddress')}: {address}:{port} · {t('mob.host')}: {host}
              </div>
            </div>
            <div className="svc-buttons mobile-actions">
              <button className="primary" disabled={busy || running !== false} onClick={() => void start()}>
                {t('mob.start')}
              </button>
              <button className="danger" disabled={busy || running !== true} onClick={() => void stop()}>
                {t('mob.stop')}
              </button>
            </div>
          </div>
          <label className="svc-field">
            <span>{t('mob.tunnel')}</span>
            <div className="svc-row">
              <input
                type="text"
                name="tunnel"
                className="grow"
                placeholder={t('mob.tunnelHint')}
                value={tunnel}
                onChange={(e) => {
                  setTunnel(e.target.value);
                  storeSetting(KEYS.tunnel, e.target.value);
                }}
              />
              <button className="svc-btn" onClick={() => void lookUpSite()}>
                {t('mob.siteSave')}
              </button>
              <span className="svc-muted">{t('mob.siteId', siteId)}</span>
            </div>
          </label>
          <div className="svc-row">
            <button className="svc-btn" onClick={() => useShellStore.getState().openDialog('mobile_server_status')}>
              {t('mob.statusDialog')}
            </button>
          </div>
        </div>
      )}
      {tab === 'tags' && <ExposureTab catalogue={catalogue} />}
      {tab === 'api' && <ApiTab base={apiBase(tunnel, address, port)} />}
      {tab === 'push' && <PushTab interval={interval} onInterval={setIntervalS} />}
      {offline && (
        <div className="mobile-offline" role="alert">
          <strong>{t('mob.offline')}</strong>
          <span>{t('mob.offlineHint')}</span>
        </div>
      )}
    </div>
  );
}
