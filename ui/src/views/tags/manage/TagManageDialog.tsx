// The tag management dialog: the project's tags by channel and kind with
// their live values and freshness; single and batch edits held as pending
// edits until applied; adding, duplicating, deleting and clearing; and the
// tag list exchanged with workbooks. Every change goes straight to the tag
// routes; the dialog keeps no tag file of its own.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { apiSession, backendBase } from '../../../api/client';
import { getConfigs } from '../../../api/configs';
import { startNativeEngine } from '../../../api/modbus';
import { createTags, getAllTags, getTagCache, type TagMap } from '../../../api/tags';
import { deleteAllTags, deleteTagItem, getTagFreshness, putTagItem } from '../../../api/tagManage';
import { invokeQuiet, isDesktop, invoke, listen } from '../../../bridge';
import { downloadXlsx } from '../../../frame/download';
import { DialogFrame } from '../../../frame/DialogFrame';
import { useTagStore } from '../../../live/tagStore';
import type { LiveUpdate } from '../../../live/tagValues';
import { showToast } from '../../../live/toast';
import { useT } from '../../../messages';
import { clearBindingsOf } from '../../../project/bindingRewrite';
import { AddPanel } from './AddPanel';
import { TagEditWindow } from './TagEditWindow';
import { TagStatisticsViewer } from './TagStatistics';
import { TagTable } from './TagTable';
import { BacnetDevices } from '../../discovery/BacnetDevices';
import { ChannelLinkBanner } from '../../discovery/ChannelLinkBanner';
import { openTagDiscovery } from '../../discovery/discoveryStore';
import {
  discoveryRequestOf,
  REAL_CHIPS,
  REAL_GROUPS,
  VIRTUAL_GROUPS,
  addRecords,
  refreshRows,
  batchRename,
  batchScale,
  channelsOf,
  checkPending,
  clearWordMatches,
  commitPending,
  currentChannel,
  deleteReport,
  duplicateRecords,
  freshHistory,
  freshMap,
  isAnalog,
  newAddRow,
  pendingCount,
  pendingRecord,
  rangeKeys,
  redoPending,
  singleModeSelection,
  typedRows,
  undoPending,
  visibleRows,
  withPending,
  writeRecord,
  type AddRow,
  type Channel,
  type DeleteOutcome,
  type FreshEntry,
  type Folder,
  type ManageRow,
  type Pending,
  type SortKey,
} from './tagManageLogic';
import { EXPORT_FILE, EXPORT_HEADER, SAMPLES, SHEET, exportRows, planImport, type ImportPlan } from './workbook';
import { BatchRenameWindow, ImportReview, QuestionWindow, type Question } from './windows';
import './tagManage.css';
import { onFilePicked } from '../../../frame/filePick';
import '../../../messages/tagManage';

const REFRESH_MS = 3000;
const FRESH_MS = 5000;
const LIVE_MS = 1000;
const MODE_KEY = 'ombrel_tag_select_mode';
const CHANNEL_KEY = 'ombrel_tag_channel';
const TOAST_MS = 10_000;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Offers a workbook: the desktop program's save dialog (then its folder), else a browser download. Answers false when cancelled. */
async function offerWorkbook(name: string, title: string, bytes: Uint8Array): Promise<'saved' | 'opened' | 'cancelled'> {
  if (!isDesktop()) {
    downloadXlsx(name, bytes);
    return 'saved';
  }
  const r = await invoke<{ canceled?: boolean; filePath?: string | null } | null>('save_binary_file', { title, defaultPath: name, filters: [{ name: 'Excel', extensions: ['xlsx'] }] }, Array.from(bytes));
  if (!r || r.canceled || !r.filePath) return 'cancelled';
  const i = Math.max(r.filePath.lastIndexOf('/'), r.filePath.lastIndexOf('\\'));
  invokeQuiet('open_external_folder', i > 0 ? r.filePath.slice(0, i) : r.filePath);
  return 'opened';
}

type Tree = Folder | `device:${string}` | 'devices';

/**
 * Reads of the tag list through a worker of the dialog's own (the page's
 * thread only takes a list that changed); without workers, on the page's
 * thread. Answers the list, "same" when unchanged, or null when the read failed.
 */
function useTagListReader(): () => Promise<TagMap | 'same' | null> {
  const worker = useRef<Worker | null>(null);
  const waiting = useRef(new Map<number, (r: TagMap | 'same' | null) => void>());
  const seq = useRef(0);
  useEffect(() => {
    let w: Worker | null = null;
    try {
      w = new Worker(new URL('./tagListWorker.ts', import.meta.url), { type: 'module' });
    } catch {
      return;
    }
    const pending = waiting.current;
    w.onmessage = (m: MessageEvent<{ seq: number; tags?: TagMap; same?: boolean }>) => {
      const done = pending.get(m.data.seq);
      pending.delete(m.data.seq);
      done?.(m.data.tags ?? (m.data.same ? 'same' : null));
    };
    worker.current = w;
    return () => {
      w.terminate();
      worker.current = null;
      for (const done of pending.values()) done(null);
      pending.clear();
    };
  }, []);
  return useCallback(() => {
    const w = worker.current;
    if (!w) return getAllTags().catch(() => null);
    const n = ++seq.current;
    return new Promise((resolve) => {
      waiting.current.set(n, resolve);
      w.postMessage({ seq: n, apiUrl: backendBase().api, token: apiSession.getState().token });
    });
  }, []);
}

/** What the view table hands every dialog. */
export interface TagManageProps {
  edit: boolean;
  readOnly: boolean;
  title: string;
  close: () => void;
}

export function TagManageDialog(props: TagManageProps) {
  const t = useT();
  const readOnly = props.readOnly || !props.edit;
  const [configs, setConfigs] = useState<Record<string, unknown>>({});
  const [chosen, setChosen] = useState<string | null>(() => localStorage.getItem(CHANNEL_KEY));
  const [rows, setRows] = useState<ManageRow[]>([]);
  const [tree, setTree] = useState<Tree>('all');
  const [chips, setChips] = useState<string[]>([]);
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<{ key: SortKey | null; desc: boolean }>({ key: null, desc: false });
  const [multi, setMulti] = useState(() => localStorage.getItem(MODE_KEY) === 'multi');
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const last = useRef<string | null>(null);
  const dragFrom = useRef<string | null>(null);
  const [history, setHistory] = useState(freshHistory);
  const pending = history.present;
  const [fresh, setFresh] = useState<Record<string, FreshEntry>>({});
  const [live, setLive] = useState(false);
  const [cache, setCache] = useState<{ at: number; values: Record<string, unknown> }>({ at: 0, values: {} });
  // When the list last answered: a value the page's store holds counts only
  // when it arrived live after that (the editor's store is not kept current).
  const [listAt, setListAt] = useState(0);
  const [add, setAdd] = useState<{ real: boolean; rows: AddRow[] } | null>(null);
  const [editKey, setEditKey] = useState<string | null>(null);
  const [batchOpen, setBatchOpen] = useState(false);
  const [question, setQuestion] = useState<Question | null>(null);
  const [review, setReview] = useState<ImportPlan | null>(null);
  const [stats, setStats] = useState(false);
  const [samples, setSamples] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const storeValues = useTagStore((s) => s.values);
  const liveAt = useTagStore((s) => s.liveAt);

  const asked = useRef(0);
  const ask = useCallback(
    (q: Omit<Question, 'resolve' | 'id'>) => new Promise<{ button: string; text: string } | null>((resolve) => setQuestion({ ...q, id: ++asked.current, resolve })),
    [],
  );
  const tell = useCallback((lines: string[], title = t('tm.notice')) => ask({ title, lines, buttons: [{ label: t('tm.ok'), value: 'ok', primary: true }] }), [ask, t]);

  // ---------------------------------------------------------------- reading

  const readList = useTagListReader();
  const reading = useRef<Promise<void> | null>(null);
  // A failed refresh waits for the next one. A reload asked for while one
  // runs (after a change) waits for it and reads again.
  const reload = useCallback(async (): Promise<void> => {
    while (reading.current) await reading.current;
    const run = (async () => {
      const map = await readList();
      if (map) setListAt(Date.now());
      if (map && map !== 'same') setRows((prev) => refreshRows(prev, map));
    })();
    reading.current = run;
    try {
      await run;
    } finally {
      reading.current = null;
    }
  }, [readList]);

  useEffect(() => {
    void getConfigs().then(setConfigs, () => undefined);
    void reload();
    const timer = setInterval(() => {
      if (!reading.current) void reload();
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [reload]);

  useEffect(() => {
    const poll = async () => {
      const r = await getTagFreshness().catch(() => null);
      if (r !== null) setFresh(freshMap(r));
    };
    void poll();
    const timer = setInterval(() => void poll(), FRESH_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    if (!live) return;
    let stopped = false;
    const readCache = async () => {
      const c = await getTagCache().catch(() => null);
      if (!stopped && c?.values) setCache({ at: Date.now(), values: c.values });
    };
    void (async () => {
      if (isDesktop()) await startNativeEngine(true);
      await readCache();
    })();
    const timer = setInterval(() => void readCache(), LIVE_MS);
    // The desktop program's pushed values go to the live store (outside
    // monitoring nothing else takes them there); the newer of a pushed value
    // and the last cache read is shown.
    const fromDesktop = listen('tag-updates', (payload: unknown) => {
      const p = payload as { tags?: LiveUpdate[] } | LiveUpdate[] | null;
      const list = Array.isArray(p) ? p : p?.tags;
      if (Array.isArray(list) && list.length > 0) useTagStore.getState().live(list);
    });
    return () => {
      stopped = true;
      clearInterval(timer);
      fromDesktop();
      setCache({ at: 0, values: {} });
    };
  }, [live]);

  const channels = useMemo(() => channelsOf(configs), [configs]);
  const channel: Channel | null = useMemo(() => currentChannel(channels, chosen), [channels, chosen]);
  const byKey = useMemo(() => new Map(rows.map((r) => [r.key, r])), [rows]);
  const folder: Folder = tree.startsWith('device:') || tree === 'devices' ? 'all' : (tree as Folder);
  const shownRows = useMemo(() => {
    const view = { folder, chips, search, sort: sort.key, desc: sort.desc };
    const v = visibleRows(rows, channel, view, pending.names);
    const device = tree.startsWith('device:') ? `bacnet:${tree.slice(7)}` : null;
    const narrowed = device ? v.filter((r) => r.comm_port.toLowerCase() === device.toLowerCase()) : v;
    return narrowed.map((r) => withPending(r, pending));
  }, [rows, channel, folder, chips, search, sort, pending, tree]);
  const pendingKeys = useMemo(() => new Set([...Object.keys(pending.names), ...Object.keys(pending.kinds), ...Object.keys(pending.scales)]), [pending]);
  // The chosen rows in the order shown, then any chosen rows the search now hides.
  const chosenRows = useMemo(() => {
    const shown = shownRows.filter((r) => selected.has(r.key)).map((r) => byKey.get(r.key)!);
    const seen = new Set(shown.map((r) => r.key));
    return [...shown, ...rows.filter((r) => selected.has(r.key) && !seen.has(r.key))];
  }, [rows, byKey, shownRows, selected]);
  const valueOf = useCallback(
    (key: string) =>
      live && key in cache.values && !((liveAt[key] ?? 0) > cache.at)
        ? cache.values[key]
        : (liveAt[key] ?? 0) > listAt
          ? storeValues[key]
          : undefined,
    [live, cache, storeValues, liveAt, listAt],
  );

  // ---------------------------------------------------------------- selection

  const setMode = (m: boolean) => {
    localStorage.setItem(MODE_KEY, m ? 'multi' : 'single');
    setMulti(m);
    if (!m) setSelected(new Set(singleModeSelection([...selected], last.current, pending)));
  };
  const onRowMouseDown = useCallback(
    (key: string, e: ReactMouseEvent) => {
      if (e.button !== 0 || (e.target as HTMLElement).closest('input,select,button')) return;
      if (multi && e.shiftKey && last.current) {
        const range = rangeKeys(shownRows, last.current, key);
        setSelected((s) => new Set([...s, ...range]));
        return;
      }
      if (multi && (e.ctrlKey || e.metaKey)) {
        setSelected((s) => {
          const n = new Set(s);
          if (n.has(key)) n.delete(key);
          else n.add(key);
          return n;
        });
      } else setSelected(new Set([key]));
      last.current = key;
      dragFrom.current = multi ? key : null;
    },
    [multi, shownRows],
  );
  const onRowEnter = useCallback(
    (key: string, e: ReactMouseEvent) => {
      if (!dragFrom.current || (e.buttons & 1) === 0) return;
      setSelected(new Set(rangeKeys(shownRows, dragFrom.current, key)));
    },
    [shownRows],
  );
  useEffect(() => {
    const up = () => (dragFrom.current = null);
    window.addEventListener('mouseup', up);
    return () => window.removeEventListener('mouseup', up);
  }, []);
  const onCheck = useCallback(
    (key: string, e: ReactMouseEvent) => {
      if (multi && e.shiftKey && last.current) {
        const range = rangeKeys(shownRows, last.current, key);
        setSelected((s) => new Set([...s, ...range]));
      } else
        setSelected((s) => {
          if (!multi) return s.has(key) ? new Set() : new Set([key]);
          const n = new Set(s);
          if (n.has(key)) n.delete(key);
          else n.add(key);
          return n;
        });
      last.current = key;
    },
    [multi, shownRows],
  );
  const onCheckAll = useCallback((on: boolean) => setSelected(on ? new Set(shownRows.map((r) => r.key)) : new Set()), [shownRows]);

  // ---------------------------------------------------------------- pending edits

  const editPending = useCallback((next: (p: Pending) => Pending) => setHistory((h) => commitPending(h, next(h.present))), []);
  const onInlineEdit = useCallback(
    (key: string, field: 'name' | 'type' | 'scale', value: string) => {
      const r = byKey.get(key);
      if (!r) return;
      if (field === 'name') editPending((p) => batchRename(p, rows, [{ key, name: value, kind: p.kinds[key] ?? r.type }]));
      else if (field === 'type') editPending((p) => batchRename(p, rows, [{ key, name: p.names[key] ?? r.name, kind: value }]));
      else editPending((p) => (value === (r.scale === null ? '' : String(r.scale)) ? { ...p, scales: Object.fromEntries(Object.entries(p.scales).filter(([k]) => k !== key)) } : batchScale(p, [key], value)));
    },
    [byKey, rows, editPending],
  );

  /** Saves pending edits; answers whether they were all stored. */
  const savePending = useCallback(
    async (p: Pending): Promise<boolean> => {
      const c = checkPending(rows, p);
      if (!c.ok) {
        await tell([c.message, ...(c.detail ? [c.detail] : [])], t('tm.warning'));
        return false;
      }
      let done = 0;
      let failure: string | null = null;
      const failedKeys = new Set<string>();
      for (const [i, w] of c.writes.entries()) {
        setBusy(t('tm.save.progress', i + 1, c.writes.length));
        try {
          await putTagItem(w.key, pendingRecord(w, p));
          done++;
        } catch (e) {
          failure ??= errorText(e);
          failedKeys.add(w.key);
        }
      }
      setBusy(null);
      // What was stored leaves the pending edits; what the server refused stays, so nothing typed is lost.
      const keep = (m: Readonly<Record<string, string>>) => Object.fromEntries(Object.entries(m).filter(([k]) => failedKeys.has(k)));
      setHistory({ past: [], present: { names: keep(p.names), kinds: keep(p.kinds), scales: keep(p.scales) }, future: [] });
      if (failure !== null) showToast({ type: 'error', message: t('tm.save.failed', failure) });
      else showToast({ type: 'success', message: t('tm.save.done', done) });
      await reload();
      return failure === null;
    },
    [rows, tell, t, reload],
  );

  const applyBatch = async (entries: Parameters<typeof batchRename>[2]) => {
    setBatchOpen(false);
    const next = batchRename(pending, rows, entries);
    setHistory((h) => commitPending(h, next));
    await savePending(next);
  };

  const askBatchScale = async () => {
    const a = await ask({
      title: t('tm.batchScale'),
      lines: [t('tm.scale.prompt'), t('tm.scale.example'), t('tm.scale.emptyHint')],
      input: { placeholder: '0.1' },
      buttons: [
        { label: t('tm.ok'), value: 'ok', primary: true },
        { label: t('tm.cancel'), value: 'cancel' },
      ],
    });
    if (!a || a.button !== 'ok') return;
    const next = batchScale(pending, [...selected], a.text);
    setHistory((h) => commitPending(h, next));
    await savePending(next);
  };

  // ---------------------------------------------------------------- one tag, add, duplicate, delete, clear

  const saveOne = async (originalKey: string, form: ManageRow): Promise<string | null> => {
    const name = form.name.trim();
    const other = rows.find((r) => r.key !== originalKey && r.name.trim() === name);
    if (other) return `${t('tm.form.dupName', name)}\n${t('tm.form.dupNameHint')}`;
    try {
      await putTagItem(originalKey, writeRecord({ ...form, name, key: originalKey }));
      showToast({ type: 'success', message: t('tm.form.saved') });
      setEditKey(null);
      await reload();
      return null;
    } catch (e) {
      return t('tm.form.failed', errorText(e));
    }
  };

  const register = async () => {
    if (!add) return;
    const r = addRecords(add.rows, rows, add.real);
    if (!r.ok) {
      await tell([r.message], t('tm.warning'));
      return;
    }
    setBusy('…');
    try {
      await createTags(r.records);
      showToast({ type: 'success', message: t(add.real ? 'tm.add.realDone' : 'tm.add.virtualDone', r.records.length) });
      setAdd(null);
      window.dispatchEvent(new Event('refresh-tags'));
      await reload();
    } catch (e) {
      const status = (e as { status?: number }).status;
      const msg = errorText(e);
      showToast({ type: 'error', message: status === 0 ? t('tm.add.noServer', msg) : t(add.real ? 'tm.add.realFailed' : 'tm.add.failed', msg) });
    } finally {
      setBusy(null);
    }
  };

  const duplicate = async () => {
    if (chosenRows.length === 0) return;
    try {
      await createTags(duplicateRecords(chosenRows, rows));
      showToast({ type: 'success', message: t('tm.dup.done', chosenRows.length) });
      window.dispatchEvent(new Event('refresh-tags'));
      await reload();
    } catch (e) {
      showToast({ type: 'error', message: t('tm.dup.failed', errorText(e)) });
    }
  };

  const remove = async (keys: string[]) => {
    if (keys.length === 0) return;
    const a = await ask({
      title: t('tm.warning'),
      lines: [t('tm.del.ask'), ...(keys.length > 1 ? [t('tm.del.askMany', keys.length)] : [keys[0]])],
      buttons: [
        { label: t('tm.delete'), value: 'delete', primary: true },
        { label: t('tm.cancel'), value: 'cancel' },
      ],
    });
    if (a?.button !== 'delete') return;
    const results: DeleteOutcome[] = [];
    for (const [i, key] of keys.entries()) {
      setBusy(t('tm.del.progress', i + 1, keys.length));
      try {
        await deleteTagItem(key);
        results.push({ key, ok: true });
      } catch (e) {
        results.push({ key, ok: false, message: errorText(e) });
      }
    }
    setBusy(null);
    const gone = results.filter((r) => r.ok).map((r) => r.key);
    setSelected((s) => new Set([...s].filter((k) => !gone.includes(k))));
    clearBindingsOf(gone);
    window.dispatchEvent(new CustomEvent('refresh-tags', { detail: { deleted: gone } }));
    const rep = deleteReport(results);
    if (rep.ok) showToast({ type: 'success', message: rep.text });
    else await tell([rep.text, ...rep.lines], t('tm.warning'));
    await reload();
  };

  const clearAll = async () => {
    const a = await ask({
      title: t('tm.clear.title'),
      lines: [t('tm.clear.ask', rows.length)],
      input: { placeholder: t('tm.clear.word') },
      buttons: [
        { label: t('tm.clearAll'), value: 'clear', primary: true },
        { label: t('tm.cancel'), value: 'cancel' },
      ],
    });
    if (a?.button !== 'clear') return;
    if (!clearWordMatches(a.text)) {
      await tell([t('tm.clear.mismatch')], t('tm.warning'));
      return;
    }
    const ids = rows.map((r) => r.key);
    try {
      await deleteAllTags();
      clearBindingsOf(ids);
      window.dispatchEvent(new CustomEvent('refresh-tags', { detail: { deleted: ids } }));
      setSelected(new Set());
      setHistory(freshHistory());
      showToast({ type: 'success', message: `${t('tm.clear.done')} ${t('tm.clear.doneCount', ids.length)}` });
    } catch (e) {
      const status = (e as { status?: number }).status;
      showToast({ type: 'error', message: status === 0 ? t('tm.clear.error', errorText(e)) : t('tm.clear.failed', errorText(e)) });
    }
    await reload();
  };

  // ---------------------------------------------------------------- workbooks

  const exportAll = async () => {
    const data = exportRows(rows, valueOf);
    if (data.length === 0) {
      showToast({ type: 'warning', message: t('tm.exp.none') });
      return;
    }
    try {
      setBusy('…');
      const { writeWorkbook } = await import('./xlsx');
      const bytes = await writeWorkbook(SHEET, EXPORT_HEADER, data);
      const r = await offerWorkbook(EXPORT_FILE, t('tm.exp.title'), bytes);
      if (r === 'opened') showToast({ type: 'success', message: t('tm.exp.opened') });
      else if (r === 'saved') showToast({ type: 'success', message: t('tm.exp.done', EXPORT_FILE) });
    } catch {
      showToast({ type: 'error', message: t('tm.exp.failed') });
    } finally {
      setBusy(null);
    }
  };

  const writeSample = async (which: 'basic' | 'multi') => {
    setSamples(false);
    try {
      const { writeWorkbook } = await import('./xlsx');
      const s = SAMPLES[which];
      const r = await offerWorkbook(s.file, t(which === 'basic' ? 'tm.sample.basic' : 'tm.sample.multi'), await writeWorkbook(SHEET, EXPORT_HEADER.slice(0, 5), s.rows));
      if (r === 'opened') showToast({ type: 'success', message: t('tm.exp.opened') });
    } catch {
      showToast({ type: 'error', message: t('tm.exp.failed') });
    }
  };

  const storePlan = async (plan: ImportPlan) => {
    setReview(null);
    setBusy(t('tm.imp.reading'));
    try {
      await createTags(plan.tags);
      const five = (names: string[]) => names.slice(0, 5).join(', ') + (names.length > 5 ? ' …' : '');
      showToast({ type: 'success', message: t('tm.imp.done', plan.tags.length), duration: TOAST_MS });
      if (plan.derived.length > 0) showToast({ type: 'warning', message: t('tm.imp.derived', plan.derived.length, five(plan.derived)), duration: TOAST_MS });
      if (plan.unaddressed.length > 0) showToast({ type: 'warning', message: t('tm.imp.unaddressed', plan.unaddressed.length, five(plan.unaddressed)), duration: TOAST_MS });
      window.dispatchEvent(new Event('refresh-tags'));
      await reload();
    } catch (e) {
      showToast({ type: 'error', message: t('tm.imp.failed', errorText(e)), duration: TOAST_MS });
    } finally {
      setBusy(null);
    }
  };

  const importFile = async (file: File) => {
    setBusy(t('tm.imp.reading'));
    let plan: ImportPlan;
    try {
      const { readTagFile } = await import('./xlsx');
      plan = planImport(await readTagFile(file), { bacnetDevice: tree.startsWith('device:') ? tree.slice(7) : undefined });
    } catch (e) {
      showToast({ type: 'error', message: t('tm.imp.readFailed', errorText(e)), duration: TOAST_MS });
      return;
    } finally {
      setBusy(null);
    }
    if (plan.problems.length > 0) {
      setReview(plan);
      return;
    }
    if (plan.tags.length === 0) {
      const detail = plan.empty ? [t('tm.imp.emptySheet')] : [t('tm.imp.needHeader'), t('tm.imp.headersFound'), plan.headers.join(', ')];
      await tell([t('tm.imp.invalid', plan.sheet), ...detail], t('tm.warning'));
      return;
    }
    await storePlan(plan);
  };

  // ---------------------------------------------------------------- closing and keys

  const { close } = props;
  /** The checks before the dialog goes: typed rows not registered stop it; pending edits are offered for saving. */
  const mayLeave = useCallback(async (): Promise<boolean> => {
    if (add && typedRows(add.rows).length > 0) {
      await tell([t('tm.close.unregistered')], t('tm.warning'));
      return false;
    }
    if (pendingCount(pending) > 0 && !readOnly) {
      const a = await ask({
        title: t('tm.notice'),
        lines: [t('tm.close.ask')],
        buttons: [
          { label: t('tm.yes'), value: 'yes', primary: true },
          { label: t('tm.no'), value: 'no' },
          { label: t('tm.cancel'), value: 'cancel' },
        ],
      });
      if (!a || a.button === 'cancel') return false;
      if (a.button === 'yes' && !(await savePending(pending))) return false;
    }
    return true;
  }, [add, pending, readOnly, ask, tell, t, savePending]);
  const requestClose = useCallback(async () => {
    if (await mayLeave()) close();
  }, [mayLeave, close]);
  // Discovery is a dialog of its own: it takes this dialog's place, on the
  // channel and tree entry chosen here (else it offers the channels itself).
  const openDiscovery = async () => {
    if (await mayLeave()) openTagDiscovery(channel ? discoveryRequestOf(channel.type, channel.value, tree) : null);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (question || editKey || batchOpen || review || stats) return;
      const target = e.target as HTMLElement;
      const inField = target.closest('input,textarea,select') !== null;
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's' && !readOnly) {
        e.preventDefault();
        void savePending(pending);
      } else if ((e.ctrlKey || e.metaKey) && !inField && e.key.toLowerCase() === 'z') {
        e.preventDefault();
        setHistory(undoPending);
      } else if ((e.ctrlKey || e.metaKey) && !inField && e.key.toLowerCase() === 'y') {
        e.preventDefault();
        setHistory(redoPending);
      } else if ((e.ctrlKey || e.metaKey) && !inField && e.key.toLowerCase() === 'a' && multi) {
        // Ctrl+A in a text field selects the field's text only; elsewhere the shown rows.
        e.preventDefault();
        setSelected(new Set(shownRows.map((r) => r.key)));
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [question, editKey, batchOpen, review, stats, readOnly, savePending, pending, multi, shownRows]);

  // ---------------------------------------------------------------- drawing

  const editRow = editKey ? byKey.get(editKey) : undefined;
  const realTree = tree === 'real' || (tree.startsWith('kind:') && (REAL_GROUPS as readonly string[]).includes(tree.slice(5)));
  const virtualTree = tree === 'virtual' || (tree.startsWith('kind:') && (VIRTUAL_GROUPS as readonly string[]).includes(tree.slice(5)));
  const empty = realTree && !channel ? `${t('tm.commError')}: ${t('tm.emptyReal')} ${t('tm.emptyRealHint')}` : virtualTree ? t('tm.emptyVirtual') : t('tm.empty');
  const network =
    channel?.type === 'rtu'
      ? t('tm.net.rtu')
      : channel?.type === 'tcp'
        ? t('tm.net.tcp', channel.address ?? '')
        : channel?.type === 'restapi'
          ? t('tm.net.rest')
          : channel?.type === 'bacnet_ip' || channel?.type === 'bacnet_mstp'
            ? t('tm.net.bacnet')
            : (channel?.caption ?? '');
  const node = (id: Tree, label: string, depth: number) => (
    <button key={id} className={`tm-node d${depth}${tree === id ? ' active' : ''}`} data-tree={id} onClick={() => setTree(id)}>
      {label}
    </button>
  );
  const title = readOnly ? `${props.title} ${t('tm.readOnly')}` : props.title;
  const nPending = pendingCount(pending);

  return (
    <DialogFrame title={title} onClose={() => void requestClose()} width={1400} height={880}>
      <div className="tm" data-testid="tag-manage">
        <div className="tm-top">
          <label className="tm-channel">
            {t('tm.channel')}
            <select
              value={channel?.value ?? ''}
              onChange={(e) => {
                setChosen(e.target.value);
                localStorage.setItem(CHANNEL_KEY, e.target.value);
              }}
            >
              {channels.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.caption}
                </option>
              ))}
            </select>
          </label>
          <button onClick={() => setStats(true)}>{t('tm.stats')}</button>
          <label className="inline tm-live">
            <input type="checkbox" checked={live} onChange={(e) => setLive(e.target.checked)} />
            {t('tm.live')}
          </label>
          <span className="tm-spacer" />
          {busy && <span className="tm-busy" role="status">{busy}</span>}
          {!readOnly && (
            <>
              <button onClick={() => void openDiscovery()}>
                {t('tm.discover')}
              </button>
              <button onClick={() => fileInput.current?.click()}>{t('tm.import')}</button>
              <input
                ref={fileInput}
                type="file"
                hidden
                data-testid="tm-import-file"
                accept=".xlsx,.xls,.csv"
                onChange={onFilePicked(importFile)}
              />
            </>
          )}
          <button onClick={() => void exportAll()}>{t('tm.export')}</button>
          <div className="tm-menu-wrap">
            <button onClick={() => setSamples((s) => !s)}>{t('tm.samples')} ▾</button>
            {samples && (
              <div className="tm-menu">
                <button onClick={() => void writeSample('basic')}>{t('tm.sample.basic')}</button>
                <button onClick={() => void writeSample('multi')}>{t('tm.sample.multi')}</button>
              </div>
            )}
          </div>
          {!readOnly && (
            <button className="tm-danger" onClick={() => void clearAll()}>
              {t('tm.clearAll')}
            </button>
          )}
        </div>
        <div className="tm-main">
          <nav className="tm-tree" aria-label={t('tm.channel')}>
            <div className="tm-node d0 tm-net">{network}</div>
            {(channel?.type === 'bacnet_ip' || channel?.type === 'bacnet_mstp') && (
              <>
                {node('devices', t('tm.tree.devices'), 1)}
                {channel.devices.length === 0 ? (
                  <div className="tm-node d2 tm-muted">{t('tm.tree.noDevices')}</div>
                ) : (
                  channel.devices.map((d) => node(`device:${d}`, t('tm.tree.device', d), 2))
                )}
              </>
            )}
            {node('all', t('tm.tree.all'), 1)}
            {node('real', t('tm.tree.real'), 1)}
            {REAL_GROUPS.map((k) => node(`kind:${k}`, t(`tm.group.${k}`), 2))}
            {node('virtual', t('tm.tree.virtual'), 1)}
            {VIRTUAL_GROUPS.map((k) => node(`kind:${k}`, t(`tm.group.${k}`), 2))}
          </nav>
          {tree === 'devices' ? (
            <section className="tm-list">
              <BacnetDevices readOnly={readOnly} onTagsChanged={() => void reload()} />
            </section>
          ) : (
          <section className="tm-list">
            <ChannelLinkBanner edit={!readOnly} reloadKey={configs} onMoved={() => void reload()} />
            <div className="tm-toolbar">
              <input className="tm-field tm-search" placeholder={t('tm.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
              <select aria-label={t('tm.mode')} value={multi ? 'multi' : 'single'} onChange={(e) => setMode(e.target.value === 'multi')}>
                <option value="single">{t('tm.mode.single')}</option>
                <option value="multi">{t('tm.mode.multi')}</option>
              </select>
              <span className="tm-count">
                {t('tm.rows', shownRows.length)}
                {selected.size > 0 && ` · ${t('tm.selected', selected.size)}`}
              </span>
              <span className="tm-spacer" />
              {!readOnly && (
                <>
                  <button disabled={chosenRows.length !== 1} onClick={() => setEditKey(chosenRows[0]?.key ?? null)}>
                    {t('tm.edit')}
                  </button>
                  {chosenRows.length > 1 && <button onClick={() => setBatchOpen(true)}>{t('tm.batchRename')}</button>}
                  {chosenRows.length > 1 && chosenRows.some((r) => isAnalog(r.type)) && <button onClick={() => void askBatchScale()}>{t('tm.batchScale')}</button>}
                  <button disabled={chosenRows.length === 0} onClick={() => void duplicate()}>
                    {t('tm.duplicate')}
                  </button>
                  <button disabled={chosenRows.length === 0} onClick={() => void remove(chosenRows.map((r) => r.key))}>
                    {t('tm.delete')}
                  </button>
                  <button className={`primary${nPending > 0 ? ' tm-has-pending' : ''}`} onClick={() => void savePending(pending)}>
                    {t('tm.apply')}
                    {nPending > 0 && ` (${t('tm.pending', nPending)})`}
                  </button>
                </>
              )}
            </div>
            {(realTree || virtualTree) && (
              <div className="tm-toolbar tm-sub">
                {tree === 'real' &&
                  REAL_CHIPS.map((k) => (
                    <button
                      key={k}
                      className={`tm-chip${chips.includes(k) ? ' active' : ''}`}
                      aria-pressed={chips.includes(k)}
                      onClick={() => setChips((c) => (c.includes(k) ? c.filter((x) => x !== k) : [...c, k]))}
                    >
                      {k}
                    </button>
                  ))}
                <span className="tm-spacer" />
                {!readOnly && virtualTree && (
                  <>
                    <button onClick={() => setAdd({ real: false, rows: [newAddRow('VA')] })}>{t('tm.add.analog')}</button>
                    <button onClick={() => setAdd({ real: false, rows: [newAddRow('VD')] })}>{t('tm.add.digital')}</button>
                    <button onClick={() => setAdd({ real: false, rows: [newAddRow('SV')] })}>{t('tm.add.text')}</button>
                  </>
                )}
                {!readOnly && realTree && <button onClick={() => setAdd({ real: true, rows: [newAddRow(tree.startsWith('kind:') ? tree.slice(5) : 'AI')] })}>{t('tm.add.real')}</button>}
              </div>
            )}
            {add && (
              <AddPanel
                real={add.real}
                rows={add.rows}
                setRows={(r) => setAdd((a) => (a ? { ...a, rows: r } : a))}
                onRegister={() => void register()}
                onClose={() => setAdd(null)}
                busy={busy !== null}
              />
            )}
            <TagTable
              rows={shownRows}
              valueOf={valueOf}
              fresh={fresh}
              selected={selected}
              pendingKeys={pendingKeys}
              sort={sort}
              onSort={(key) => setSort((s) => (s.key === key ? { key, desc: !s.desc } : { key, desc: false }))}
              readOnly={readOnly}
              twoDecimals={channel?.type === 'restapi'}
              onRowMouseDown={onRowMouseDown}
              onRowEnter={onRowEnter}
              onCheck={onCheck}
              onCheckAll={onCheckAll}
              multi={multi}
              onDelete={(key) => void remove([key])}
              onOpen={(key) => {
                setSelected(new Set([key]));
                setEditKey(key);
              }}
              onInlineEdit={onInlineEdit}
              empty={empty}
            />
          </section>
          )}
        </div>
      </div>
      {editRow && <TagEditWindow row={editRow} live={live} readOnly={readOnly} onSave={saveOne} onClose={() => setEditKey(null)} />}
      {batchOpen && <BatchRenameWindow rows={chosenRows.map((r) => withPending(r, pending))} onApply={(e) => void applyBatch(e)} onClose={() => setBatchOpen(false)} />}
      {review && <ImportReview plan={review} onStore={() => void storePlan(review)} onClose={() => setReview(null)} />}
      {stats && <TagStatisticsViewer onClose={() => setStats(false)} />}
      {question && <QuestionWindow key={question.id} q={question} onDone={() => setQuestion(null)} />}
    </DialogFrame>
  );
}

