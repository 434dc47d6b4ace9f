// The discovery dialog: reads a range of a Modbus device's coils and
// registers (or a REST device's or a BACnet device's point list) through the
// server, shows what answered with its value and a guess of what it
// measures, and registers the chosen points as tags. It only reads: nothing
// is written to a device. A serial scan pauses the native engine for its
// duration and starts it again afterwards, also when it is cancelled.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { bacnetScanDevice, discoverSerial, discoverTags, engineRunning, stopEngine, type DiscoverReply } from '../../api/discovery';
import { getConfigs } from '../../api/configs';
import { isDesktop } from '../../bridge';
import { startNativeEngine } from '../../api/modbus';
import { createTags, getAllTags } from '../../api/tags';
import { DialogFrame } from '../../frame/DialogFrame';
import { showToast } from '../../live/toast';
import { useT, type MessageKey } from '../../messages';
import {
  ANALOG_TYPES,
  KINDS,
  bacnetPoints,
  coveredKinds,
  defaultSettings,
  existingTags,
  guess,
  interpret,
  isKind,
  linkOptions,
  matches,
  modbusPoints,
  pieceFailure,
  planScan,
  readingNotice,
  restPoints,
  scanNotice,
  tagsToAdd,
  visiblePoints,
  type AnalogType,
  type Channel,
  type DiscoveredPoint,
  type Failure,
  type Kind,
  type LinkOption,
  type Notice,
  type ScanSettings,
  type Scope,
  type SearchField,
  type TagMap,
} from './discoveryLogic';
import { useTopEscape } from './useTopEscape';
import './discovery.css';
import '../../messages/discovery';

export interface DiscoveryRequest {
  channel: Channel;
  scope: Scope;
  /** The tree entry's name: the per-window cache of the last result is kept under it. */
  entryName: string;
}

const PORT_KEY = 'discover_port_index';
const TYPE_KEY = 'discover_analog_data_type';
const RTU_PAUSE_MS = 2500;
const TYPE_CAPTION: Record<AnalogType, MessageKey> = { Int16: 'disc.int16', Int32: 'disc.int32', Float32: 'disc.float32' };
const FC_CAPTION: Record<number, MessageKey> = { 1: 'disc.fc.1', 2: 'disc.fc.2', 3: 'disc.fc.3', 4: 'disc.fc.4' };

const cacheKey = (r: DiscoveryRequest) => `scada_discover_cache_${r.entryName}_${isKind(r.scope) ? r.scope : 'none'}`;

function readCache(r: DiscoveryRequest): DiscoveredPoint[] {
  try {
    const v = JSON.parse(sessionStorage.getItem(cacheKey(r)) ?? '[]') as unknown;
    return Array.isArray(v) ? (v as DiscoveredPoint[]) : [];
  } catch {
    return [];
  }
}

const sleep = (ms: number, signal: AbortSignal) =>
  new Promise<void>((resolve) => {
    const t = setTimeout(resolve, ms);
    signal.addEventListener('abort', () => {
      clearTimeout(t);
      resolve();
    });
  });

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface TagDiscoveryProps {
  request: DiscoveryRequest;
  /** Monitoring: the list can be searched, nothing can be chosen. */
  readOnly: boolean;
  title: string;
  onClose: () => void;
  /** Called after tags were added, before the dialog closes: the tag list reloads. */
  onAdded?: () => void;
  header?: ReactNode;
}

export function TagDiscoveryDialog(props: TagDiscoveryProps) {
  const { request, readOnly, onClose } = props;
  const t = useT();
  const modbus = request.channel === 'tcp' || request.channel === 'rtu';
  const [settings, setSettings] = useState<ScanSettings>(defaultSettings);
  const [links, setLinks] = useState<LinkOption[] | null>(null);
  const [portIndex, setPortIndex] = useState(() => Number(localStorage.getItem(PORT_KEY) ?? 0) || 0);
  const [dataType, setDataType] = useState<AnalogType>(() => {
    const v = localStorage.getItem(TYPE_KEY);
    return (ANALOG_TYPES as readonly string[]).includes(v ?? '') ? (v as AnalogType) : 'Int16';
  });
  const [aiGuess, setAiGuess] = useState(false);
  const [points, setPoints] = useState<DiscoveredPoint[]>(() => readCache(request));
  const [tags, setTags] = useState<TagMap>({});
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [kindFilter, setKindFilter] = useState<ReadonlySet<string>>(new Set());
  const [search, setSearch] = useState('');
  const [field, setField] = useState<SearchField>('all');
  const [descending, setDescending] = useState(false);
  const [hit, setHit] = useState(0);
  const [adding, setAdding] = useState(false);
  const abort = useRef<AbortController | null>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const scanning = progress !== null;
  useTopEscape(onClose);

  useEffect(() => {
    getConfigs().then(
      (c) => setLinks(linkOptions(c, request.channel)),
      () => setLinks([]),
    );
    getAllTags().then(setTags, () => undefined);
  }, [request.channel]);
  // A scan still running when the dialog goes away stops at its next piece (and gives the serial port back).
  useEffect(() => () => abort.current?.abort(), []);

  const link = links && links.length > 0 ? links[Math.min(portIndex, links.length - 1)] : null;
  const commPort = link?.commPort ?? '';

  const { points: readPoints, shown } = useMemo(() => (modbus ? interpret(points, dataType) : { points, shown: new Map() }), [points, dataType, modbus]);
  const rows = useMemo(() => visiblePoints(readPoints, { kinds: kindFilter, search, field, descending }), [readPoints, kindFilter, search, field, descending]);
  const hits = useMemo(() => rows.flatMap((p, i) => (matches(p, search, field) ? [i] : [])), [rows, search, field]);
  const existing = useMemo(() => existingTags(readPoints, tags, commPort), [readPoints, tags, commPort]);
  const readingNote = useMemo(() => (modbus ? readingNotice(shown, dataType) : null), [shown, dataType, modbus]);
  const kindsPresent = useMemo(() => [...new Set(readPoints.map((p) => p.type))].sort(), [readPoints]);

  const finish = useCallback(
    (found: DiscoveredPoint[], n: Notice | null) => {
      setPoints(found);
      setSelected(new Set());
      setNotice(n);
      try {
        sessionStorage.setItem(cacheKey(request), JSON.stringify(found));
      } catch {
        /* a full storage only loses the cache */
      }
    },
    [request],
  );

  const scanModbus = async (ctl: AbortController) => {
    const plan = planScan(request.channel, request.scope, settings);
    if ('error' in plan) {
      setNotice({ title: plan.error, lines: [], level: 'warning' });
      return;
    }
    const serial = request.channel === 'rtu';
    if (!link) {
      setNotice(serial ? { title: t('disc.noRtu'), lines: [t('disc.noRtuText')], level: 'warning' } : { title: t('disc.noLink'), lines: [], level: 'warning' });
      return;
    }
    // Only the desktop program can open a serial port; a browser on the LAN
    // leaves the engine alone rather than pause it for a scan that cannot run.
    if (serial && !isDesktop()) {
      setNotice({ title: t('disc.scanFail'), lines: [t('disc.desktopOnly')], level: 'warning' });
      return;
    }
    const l = link.link;
    // The engine is paused only when it runs, and started again only then:
    // a scan must not start an engine that someone stopped on purpose.
    let resume = false;
    setProgress({ done: 0, total: plan.pieces.length });
    try {
      if (serial) {
        resume = (await engineRunning()) !== false;
        if (resume) {
          await stopEngine();
          await sleep(RTU_PAUSE_MS, ctl.signal);
        }
      }
      const found: DiscoveredPoint[] = [];
      const failures: Failure[] = [];
      let transport: string | null = null;
      let answered = 0;
      for (const [i, piece] of plan.pieces.entries()) {
        if (ctl.signal.aborted) break;
        let reply: DiscoverReply;
        try {
          reply = serial
            ? await discoverSerial({
                commType: 'rtu',
                port: link.commPort,
                baudRate: Number(l.baudRate ?? 9600) || 9600,
                dataBits: Number(l.dataBits ?? 8) || 8,
                stopBits: Number(l.stopBits ?? 1) || 1,
                parity: String(l.parity ?? 'none'),
                slaveId: Number(l.slaveId ?? 1) || 1,
                fc: piece.fc,
                offset: piece.offset,
                length: piece.length,
              })
            : await discoverTags(
                { ip: link.commPort, port: Number(l.port ?? 502) || 502, slaveId: Number(l.slaveId ?? 1) || 1, macAddress: l.macAddress ?? '', fc: piece.fc, offset: piece.offset, length: piece.length, commType: 'tcp' },
                10000,
                ctl.signal,
              );
          answered++;
        } catch (e) {
          if (ctl.signal.aborted) break;
          transport = errorText(e);
          failures.push(pieceFailure(piece, /abort/i.test(transport) ? 'Timeout' : transport));
          setProgress({ done: i + 1, total: plan.pieces.length });
          continue;
        }
        if (reply.ok) found.push(...modbusPoints(piece, reply.tags as never[], link.commPort));
        else failures.push(pieceFailure(piece, reply.message));
        setProgress({ done: i + 1, total: plan.pieces.length });
      }
      if (ctl.signal.aborted) {
        finish(found, { title: t('disc.canceled'), lines: [], level: 'info' });
      } else if (answered === 0 && transport !== null && !/abort/i.test(transport)) {
        finish([], { title: t('disc.scanFail'), lines: [t('disc.backendFail'), t('disc.detail', transport)], level: 'error' });
      } else {
        finish(found, scanNotice(found.length, failures, plan.ranges, serial ? 'rtu' : 'tcp'));
      }
    } finally {
      if (resume) await startNativeEngine(false);
    }
  };

  const scanRest = async (ctl: AbortController) => {
    const url = link ? String(link.link.endpointUrl ?? '').trim() : '';
    if (!link || url === '') {
      setNotice({ title: t('disc.noRest'), lines: [t('disc.noRestText')], level: 'warning' });
      return;
    }
    const param = String(link.link.param ?? '').trim() || '/modbus/tags';
    setProgress({ done: 0, total: 1 });
    try {
      const r = await discoverTags({ ip: { ...link.link, param: isKind(request.scope) ? `${param}/${request.scope.toLowerCase()}` : param }, commType: 'restapi' }, 30000, ctl.signal);
      if (!r.ok) finish([], { title: t('disc.scanFail'), lines: [r.message], level: 'error' });
      else {
        const found = restPoints(r.tags as never[]);
        finish(found, found.length === 0 ? { title: t('disc.noPoints'), lines: [], level: 'info' } : null);
      }
    } catch (e) {
      finish([], ctl.signal.aborted ? { title: t('disc.canceled'), lines: [], level: 'info' } : { title: t('disc.scanFail'), lines: [t('disc.backendFail'), t('disc.detail', errorText(e))], level: 'error' });
    }
  };

  const scanBacnet = async (ctl: AbortController) => {
    if (!link) {
      setNotice({ title: t('disc.noLink'), lines: [], level: 'warning' });
      return;
    }
    setProgress({ done: 0, total: 1 });
    try {
      const r = await bacnetScanDevice(
        { deviceId: Number(link.link.deviceId) || 100, networkNumber: 0, config: link.link, localIp: '0.0.0.0', localPort: 47808, sharedBus: link.link.sharedBus === true },
        45000,
        ctl.signal,
      );
      if (r.httpStatus >= 400 || r.body?.status !== 'success') finish([], { title: t('disc.scanFail'), lines: [String(r.body?.message ?? `HTTP ${r.httpStatus}`)], level: 'error' });
      else {
        const found = bacnetPoints((r.body.points ?? []) as never[]);
        finish(found, found.length === 0 ? { title: t('disc.noPoints'), lines: [], level: 'info' } : null);
      }
    } catch (e) {
      finish([], ctl.signal.aborted ? { title: t('disc.canceled'), lines: [], level: 'info' } : { title: t('disc.scanFail'), lines: [t('disc.backendFail'), t('disc.detail', errorText(e))], level: 'error' });
    }
  };

  const scan = async () => {
    if (scanning) return;
    const ctl = new AbortController();
    abort.current = ctl;
    setNotice(null);
    try {
      if (modbus) await scanModbus(ctl);
      else if (request.channel === 'restapi') await scanRest(ctl);
      else await scanBacnet(ctl);
    } finally {
      abort.current = null;
      setProgress(null);
      getAllTags().then(setTags, () => undefined);
    }
  };

  const add = async () => {
    if (readOnly) return;
    const chosen = readPoints.filter((p) => selected.has(p.key) && !existing.has(p.key));
    if (chosen.length === 0) {
      setNotice({ title: t('disc.noneSelected'), lines: [t('disc.selectFirst')], level: 'warning' });
      return;
    }
    setAdding(true);
    try {
      const now = await getAllTags();
      const { add: rowsToAdd, skipped } = tagsToAdd(chosen, now, commPort, dataType);
      if (rowsToAdd.length === 0) {
        setNotice({ title: t('disc.allExist'), lines: [], level: 'info' });
        return;
      }
      try {
        await createTags(rowsToAdd);
      } catch (e) {
        setNotice({ title: t('disc.saveFail'), lines: [errorText(e)], level: 'error' });
        return;
      }
      if (skipped > 0) showToast({ type: 'warning', label: t('disc.someExist'), message: `${t('disc.excluded', skipped)} ${t('disc.restAdded', rowsToAdd.length)}` });
      else showToast({ type: 'success', label: t('disc.addOk'), message: t('disc.addOkText', rowsToAdd.length) });
      window.dispatchEvent(new Event('refresh-tags'));
      props.onAdded?.();
      onClose();
    } catch (e) {
      setNotice({ title: t('disc.commFail'), lines: [t('disc.commFailText', errorText(e))], level: 'error' });
    } finally {
      setAdding(false);
    }
  };

  // ------------------------------------------------------------ selection by pressing and dragging
  const listRef = useRef<HTMLDivElement>(null);
  const drag = useRef<boolean | null>(null);
  const setRow = (p: DiscoveredPoint, on: boolean) =>
    setSelected((s) => {
      if (s.has(p.key) === on) return s;
      const n = new Set(s);
      if (on) n.add(p.key);
      else n.delete(p.key);
      return n;
    });
  const press = (e: React.PointerEvent, p: DiscoveredPoint) => {
    if (readOnly) {
      setNotice({ title: t('disc.monitor'), lines: [t('disc.monitorNote')], level: 'info' });
      return;
    }
    if (existing.has(p.key)) {
      setNotice({ title: t('disc.cannotAdd'), lines: [t('disc.alreadyAdded')], level: 'info' });
      return;
    }
    e.preventDefault();
    const on = e.button === 2 ? false : !selected.has(p.key);
    drag.current = on;
    setRow(p, on);
  };
  const enter = (p: DiscoveredPoint) => {
    if (drag.current === null || existing.has(p.key)) return;
    setRow(p, drag.current);
  };
  useEffect(() => {
    const up = () => (drag.current = null);
    window.addEventListener('pointerup', up);
    return () => window.removeEventListener('pointerup', up);
  }, []);
  const edgeScroll = (e: React.PointerEvent) => {
    const el = listRef.current;
    if (drag.current === null || !el) return;
    const r = el.getBoundingClientRect();
    if (e.clientY < r.top + 24) el.scrollTop -= 12;
    else if (e.clientY > r.bottom - 24) el.scrollTop += 12;
  };

  const virtual = useVirtualizer({ count: rows.length, getScrollElement: () => listRef.current, estimateSize: () => 30, overscan: 12 });
  const step = (d: number) => {
    if (hits.length === 0) return;
    const next = (hit + d + hits.length) % hits.length;
    setHit(next);
    virtual.scrollToIndex(hits[next], { align: 'center' });
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        searchBox.current?.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const kindsOfScan = modbus ? coveredKinds(request.channel, request.scope) : [];
  const setKind = (k: Kind, over: Partial<ScanSettings['kinds'][Kind]>) => setSettings((s) => ({ ...s, kinds: { ...s.kinds, [k]: { ...s.kinds[k], ...over } } }));
  const hitRow = hits.length > 0 ? hits[Math.min(hit, hits.length - 1)] : -1;

  return (
    <DialogFrame title={props.title} onClose={onClose} width={1240} height={820}>
      {props.header}
      <div className="disc" data-testid="tag-discovery" data-channel={request.channel}>
        <aside className="disc-settings">
          <label className="disc-field">
            <span>{t('disc.port')}</span>
            <select
              value={link ? Math.min(portIndex, (links?.length ?? 1) - 1) : ''}
              disabled={!links || links.length === 0 || scanning}
              onChange={(e) => {
                setPortIndex(Number(e.target.value));
                localStorage.setItem(PORT_KEY, e.target.value);
              }}
            >
              {(links ?? []).map((o, i) => (
                <option key={i} value={i}>
                  {o.label} ({o.detail})
                </option>
              ))}
            </select>
          </label>
          {links && links.length === 0 && (
            <div className="disc-tip" role="note">
              <strong>{t('disc.noLink')}</strong>
              <p>{t('disc.tipTitle')}</p>
              <p>{t('disc.tipText')}</p>
            </div>
          )}
          {modbus && (
            <>
              <div className="disc-modes" role="radiogroup">
                {(['absolute', 'fc'] as const).map((m) => (
                  <label key={m} className="inline">
                    <input type="radio" name="disc-mode" checked={settings.mode === m} disabled={scanning} onChange={() => setSettings((s) => ({ ...s, mode: m }))} />
                    {t(m === 'absolute' ? 'disc.mode.absolute' : 'disc.mode.fc')}
                  </label>
                ))}
              </div>
              <label className="inline">
                <input type="checkbox" checked={settings.sixDigit} disabled={scanning} onChange={(e) => setSettings((s) => ({ ...s, sixDigit: e.target.checked }))} />
                {t('disc.sixDigit')}
              </label>
              <table className="disc-ranges">
                <tbody>
                  {KINDS.filter((k) => kindsOfScan.includes(k)).map((k) => {
                    const kr = settings.kinds[k];
                    return (
                      <tr key={k} data-kind={k}>
                        <td>
                          <label className="inline">
                            <input type="checkbox" aria-label={k} checked={kr.enabled} disabled={scanning} onChange={(e) => setKind(k, { enabled: e.target.checked })} />
                            <b>{k}</b>
                          </label>
                        </td>
                        {settings.mode === 'absolute' ? (
                          <>
                            <td>
                              <input aria-label={`${k} ${t('disc.start')}`} value={kr.start} disabled={scanning} onChange={(e) => setKind(k, { start: e.target.value })} />
                            </td>
                            <td>~</td>
                            <td>
                              <input aria-label={`${k} ${t('disc.end')}`} value={kr.end} disabled={scanning} onChange={(e) => setKind(k, { end: e.target.value })} />
                            </td>
                          </>
                        ) : (
                          <>
                            <td>
                              <select aria-label={`${k} FC`} value={kr.fc} disabled={scanning} onChange={(e) => setKind(k, { fc: Number(e.target.value) })}>
                                {[1, 2, 3, 4].map((fc) => (
                                  <option key={fc} value={fc}>
                                    {t(FC_CAPTION[fc])}
                                  </option>
                                ))}
                              </select>
                            </td>
                            <td>
                              <input aria-label={`${k} ${t('disc.start')}`} value={kr.fcStart} disabled={scanning} onChange={(e) => setKind(k, { fcStart: e.target.value })} />
                            </td>
                            <td>
                              <input aria-label={`${k} ${t('disc.end')}`} value={kr.fcEnd} disabled={scanning} onChange={(e) => setKind(k, { fcEnd: e.target.value })} />
                            </td>
                          </>
                        )}
                      </tr>
                    );
                  })}
                </tbody>
              </table>
              <label className="disc-field">
                <span>{t('disc.dataType')}</span>
                <select
                  value={dataType}
                  onChange={(e) => {
                    setDataType(e.target.value as AnalogType);
                    localStorage.setItem(TYPE_KEY, e.target.value);
                  }}
                >
                  {ANALOG_TYPES.map((d) => (
                    <option key={d} value={d}>
                      {t(TYPE_CAPTION[d])}
                    </option>
                  ))}
                </select>
              </label>
              <p className="disc-muted">{t('disc.dataTypeNote')}</p>
            </>
          )}
          <label className="inline disc-switch">
            <input type="checkbox" role="switch" checked={aiGuess} onChange={(e) => setAiGuess(e.target.checked)} />
            {t('disc.aiGuess')}
          </label>
          <div className="disc-run">
            {scanning ? (
              <>
                <div className="disc-progress" role="progressbar" aria-valuemin={0} aria-valuemax={progress.total} aria-valuenow={progress.done}>
                  <div style={{ width: `${progress.total ? (100 * progress.done) / progress.total : 0}%` }} />
                </div>
                <span className="disc-muted" data-testid="disc-progress">
                  {t('disc.progress', progress.done, progress.total)}
                </span>
                <button onClick={() => abort.current?.abort()}>{t('disc.cancel')}</button>
              </>
            ) : (
              <button className="primary" onClick={() => void scan()} disabled={!links}>
                {t('disc.discover')}
              </button>
            )}
          </div>
        </aside>
        <section className="disc-results">
          <div className="disc-head">
            <strong data-testid="disc-count">{points.length > 0 ? t('disc.count', points.length) : t('disc.empty')}</strong>
            <div className="disc-kinds">
              <button className={kindFilter.size === 0 ? 'active' : ''} onClick={() => setKindFilter(new Set())}>
                {t('disc.filter.all')}
              </button>
              {kindsPresent.map((k) => (
                <button
                  key={k}
                  className={kindFilter.has(k) ? 'active' : ''}
                  onClick={() =>
                    setKindFilter((f) => {
                      const n = new Set(f);
                      if (n.has(k)) n.delete(k);
                      else n.add(k);
                      return n;
                    })
                  }
                >
                  {k}
                </button>
              ))}
            </div>
          </div>
          <div className="disc-toolbar">
            <input ref={searchBox} className="disc-search" placeholder={t('disc.search')} value={search} onChange={(e) => (setSearch(e.target.value), setHit(0))} onKeyDown={(e) => e.key === 'Enter' && step(e.shiftKey ? -1 : 1)} />
            <select value={field} onChange={(e) => setField(e.target.value as SearchField)} aria-label={t('disc.search')}>
              {(['all', 'name', 'address', 'value'] as const).map((f) => (
                <option key={f} value={f}>
                  {t(`disc.search.${f}`)}
                </option>
              ))}
            </select>
            <span className="disc-muted">{hits.length > 0 ? `${Math.min(hit, hits.length - 1) + 1}/${hits.length}` : ''}</span>
            <button onClick={() => step(-1)} disabled={hits.length === 0}>
              {t('disc.prev')}
            </button>
            <button onClick={() => step(1)} disabled={hits.length === 0}>
              {t('disc.next')}
            </button>
            <select value={descending ? 'desc' : 'asc'} onChange={(e) => setDescending(e.target.value === 'desc')}>
              <option value="asc">{t('disc.sort.asc')}</option>
              <option value="desc">{t('disc.sort.desc')}</option>
            </select>
          </div>
          {notice && (
            <div className={`disc-notice n-${notice.level}`} role="alert" data-testid="disc-notice">
              <strong>{notice.title}</strong>
              {notice.lines.map((l, i) => (
                <div key={i}>{l}</div>
              ))}
              <button className="disc-notice-close" aria-label={t('shell.close')} onClick={() => setNotice(null)}>
                ×
              </button>
            </div>
          )}
          {readingNote && <div className="disc-notice n-info">{readingNote}</div>}
          <div className="disc-list" ref={listRef} onPointerMove={edgeScroll} onContextMenu={(e) => e.preventDefault()} role="listbox" aria-multiselectable>
            <div style={{ height: virtual.getTotalSize(), position: 'relative' }}>
              {virtual.getVirtualItems().map((v) => {
                const p = rows[v.index];
                const s = shown.get(`${p.type}:${p.address}`);
                const had = existing.get(p.key);
                const on = selected.has(p.key);
                const g = aiGuess ? guess(p.type, s?.value ?? p.value) : null;
                return (
                  <div
                    key={p.key}
                    role="option"
                    aria-selected={on}
                    data-key={p.key}
                    data-address={p.address}
                    className={`disc-row${on ? ' on' : ''}${had ? ' had' : ''}${matches(p, search, field) ? ' match' : ''}${v.index === hitRow ? ' current' : ''}`}
                    style={{ position: 'absolute', top: 0, left: 0, right: 0, height: v.size, transform: `translateY(${v.start}px)` }}
                    onPointerDown={(e) => press(e, p)}
                    onPointerEnter={() => enter(p)}
                  >
                    <span className="disc-check">{had ? '' : on ? '☑' : '☐'}</span>
                    <span className="disc-kind">{p.type}</span>
                    <span className="disc-addr mono">{p.address}</span>
                    <span className="disc-name">{had ? `${had.name} (${had.id})` : p.name}</span>
                    <span className="disc-value mono" data-testid="disc-value">
                      {s?.secondOf != null ? t('disc.secondWord', s.secondOf) : String(s ? s.value : p.value)}
                      {s?.plain16 ? <em className="disc-mark"> {t('disc.plain16')}</em> : null}
                    </span>
                    <span className="disc-extra mono">{p.f1 !== undefined || p.f2 !== undefined ? `f1=${p.f1 ?? '-'} f2=${p.f2 ?? '-'}` : ''}</span>
                    <span className="disc-guess">{g ? t('disc.guess', g) : ''}</span>
                    <span className="disc-state">{had ? t('disc.added') : ''}</span>
                  </div>
                );
              })}
            </div>
          </div>
          <div className="disc-foot">
            {readOnly && <span className="disc-muted">{t('disc.monitorNote')}</span>}
            <span className="disc-muted">{selected.size > 0 ? t('disc.selected', selected.size) : ''}</span>
            <button className="primary" onClick={() => void add()} disabled={readOnly || adding || scanning}>
              {t('disc.addSelected')}
            </button>
          </div>
        </section>
      </div>
    </DialogFrame>
  );
}

