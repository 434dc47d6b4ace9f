// The schedule view: the overview of every stored schedule (counts, today's
// timeline, weekly totals, enable switches) and the editor of one tag's week
// (the 7 × 48 grid, the calendar, quick add, runs, undo, period, options),
// with the target tree on the left. The server's schedule engine carries the
// schedules out; this view only edits and shows them. A save posts the whole
// schedule in one request; a refused save leaves every edit on screen.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { deleteSchedule, getSchedule, getSchedules, saveSchedule, type StoredSchedule } from '../../api/schedules';
import { DialogFrame } from '../../frame/DialogFrame';
import { useShellStore } from '../../frame/shellStore';
import { refreshTagMap } from '../../live/feeds';
import { useTagStore } from '../../live/tagStore';
import { showToast } from '../../live/toast';
import { useT } from '../../messages';
import { emptyHistory, record, redo as redoStep, undo as undoStep, type History } from '../../pages/undo';
import {
  DAYS,
  anyActiveOn,
  dataOf,
  dayRanges,
  editRun,
  formOf,
  mapNodes,
  monthCells,
  moveNode,
  newForm,
  paintSpan,
  parseTree,
  quickSet,
  removeNode,
  runText,
  runs,
  setRect,
  slotOf,
  slotTime,
  targetsOf,
  weeklyHours,
  withStored,
  type Grid,
  type Run,
  type ScheduleForm,
  type TreeNode,
} from './scheduleLogic';
import './schedule.css';
import '../../messages/schedule';

const TREE_KEY = 'scada_schedule_tree';
type Tab = 'overview' | 'individual';

function hashTab(): Tab | null {
  const q = location.hash.indexOf('?');
  const v = q >= 0 ? new URLSearchParams(location.hash.slice(q + 1)).get('tab') : null;
  return v === 'overview' || v === 'individual' ? v : null;
}

function setHashTab(tab: Tab): void {
  const q = location.hash.indexOf('?');
  const path = q >= 0 ? location.hash.slice(0, q) : location.hash;
  const params = new URLSearchParams(q >= 0 ? location.hash.slice(q + 1) : '');
  params.set('tab', tab);
  // No hash change event: the route stays, only its query follows the tab.
  history.replaceState(history.state, '', `${location.pathname}${location.search}${path}?${params.toString()}`);
}

const tagName = (id: string): string => {
  const idx = useTagStore.getState().index.get(id);
  return typeof idx?.name === 'string' && idx.name ? idx.name : '';
};

export function ScheduleView(props: { edit: boolean }) {
  const t = useT();
  const edit = props.edit;
  const [tab, setTabState] = useState<Tab>(() => hashTab() ?? (sessionStorage.getItem('scada_schedule_viewMode') === 'individual' ? 'individual' : 'overview'));
  const [schedules, setSchedules] = useState<StoredSchedule[]>([]);
  const [tree, setTreeState] = useState<TreeNode[]>(() => parseTree(localStorage.getItem(TREE_KEY)));
  const [selected, setSelected] = useState<{ id: string; name: string } | null>(() => {
    const id = sessionStorage.getItem('scada_schedule_nodeId');
    return id ? { id, name: sessionStorage.getItem('scada_schedule_nodeName') ?? id } : null;
  });
  const [form, setForm] = useState<ScheduleForm>(newForm);
  const [stored, setStored] = useState<{ enabled: boolean } | null>(null);
  const [hist, setHist] = useState<History<Grid>>(emptyHistory);
  const [display, setDisplay] = useState<'week' | 'calendar'>('week');
  const [now, setNow] = useState(() => new Date());
  const [ask, setAsk] = useState<{ message: string; onYes: () => void } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; node: TreeNode | null } | null>(null);
  const [addTagOpen, setAddTagOpen] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const tagIndex = useTagStore((s) => s.index);

  useEffect(() => {
    void refreshTagMap();
    sessionStorage.removeItem('scada_schedule_came_from_button');
  }, []);

  const setTab = (v: Tab) => {
    setTabState(v);
    sessionStorage.setItem('scada_schedule_viewMode', v);
    setHashTab(v);
  };
  useEffect(() => setHashTab(tab), [tab]);

  const setTree = (next: TreeNode[]) => {
    setTreeState(next);
    localStorage.setItem(TREE_KEY, JSON.stringify(next));
  };

  const reload = useCallback(async () => {
    try {
      const list = await getSchedules();
      setSchedules(list);
      setTreeState((tr) => {
        const next = withStored(tr, list.map((s) => s.id));
        localStorage.setItem(TREE_KEY, JSON.stringify(next));
        return next;
      });
    } catch (e) {
      showToast({ type: 'error', message: e instanceof Error ? e.message : String(e) });
    }
  }, []);

  // The overview is refreshed on entry; the tree needs the stored schedules on either tab.
  useEffect(() => {
    void reload();
  }, [tab, reload]);
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 10_000);
    return () => clearInterval(timer);
  }, []);

  // One target's schedule; one that cannot be loaded opens as a new empty week.
  useEffect(() => {
    if (!selected || tab !== 'individual') return;
    let live = true;
    setSaveError(null);
    getSchedule(selected.id)
      .then((s) => {
        if (!live) return;
        setForm(formOf(s?.data));
        setStored(s ? { enabled: s.enabled } : null);
      })
      .catch(() => {
        if (!live) return;
        setForm(newForm());
        setStored(null);
      })
      .finally(() => live && setHist(emptyHistory()));
    return () => {
      live = false;
    };
  }, [selected, tab]);

  const choose = (id: string, name: string) => {
    setSelected({ id, name });
    sessionStorage.setItem('scada_schedule_nodeId', id);
    sessionStorage.setItem('scada_schedule_nodeName', name);
    setTab('individual');
  };

  // Grid changes go through here so each is one undo step; a drag paints
  // after its press without further steps.
  const formRef = useRef(form);
  formRef.current = form;
  const histRef = useRef(hist);
  histRef.current = hist;
  const changeGrid = useCallback((fn: (g: Grid) => Grid) => {
    const f = formRef.current;
    const g = fn(f.grid);
    if (g === f.grid) return;
    setHist(record(histRef.current, f.grid, false, Date.now()));
    setForm({ ...f, grid: g });
  }, []);
  const paintGrid = useCallback((fn: (g: Grid) => Grid) => setForm((f) => ({ ...f, grid: fn(f.grid) })), []);
  const undo = useCallback(() => {
    const r = undoStep(histRef.current, formRef.current.grid);
    if (!r) return;
    setHist(r.history);
    setForm({ ...formRef.current, grid: r.value });
  }, []);
  const redo = useCallback(() => {
    const r = redoStep(histRef.current, formRef.current.grid);
    if (!r) return;
    setHist(r.history);
    setForm({ ...formRef.current, grid: r.value });
  }, []);

  const doSave = useCallback(async () => {
    if (!selected) return;
    setSaving(true);
    setSaveError(null);
    try {
      await saveSchedule({ id: selected.id, data: dataOf(form), enabled: stored ? stored.enabled : false });
      showToast({ type: 'success', message: t('schedule.saved') });
      setStored({ enabled: stored ? stored.enabled : false });
      setTab('overview');
    } catch (e) {
      const msg = t('schedule.saveFailed', e instanceof Error ? e.message : String(e));
      setSaveError(msg);
      showToast({ type: 'error', message: msg });
    } finally {
      setSaving(false);
    }
  }, [selected, form, stored, t]);
  const save = useCallback(() => setAsk({ message: t('schedule.confirmSave'), onYes: () => void doSave() }), [doSave, t]);

  useEffect(() => {
    if (!edit || tab !== 'individual') return;
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      const k = e.key.toLowerCase();
      if (k === 'z' && !e.shiftKey) undo();
      else if ((k === 'z' && e.shiftKey) || k === 'y') redo();
      else if (k === 's') save();
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [edit, tab, undo, redo, save]);

  const toggleEnabled = async (s: StoredSchedule) => {
    const enabled = !s.enabled;
    try {
      await saveSchedule({ id: s.id, data: s.data, enabled });
      showToast({ type: 'success', message: t(enabled ? 'schedule.enabledDone' : 'schedule.disabledDone') });
    } catch (e) {
      showToast({ type: 'error', message: `${t('schedule.stateFailed')}: ${e instanceof Error ? e.message : String(e)}` });
    }
    await reload();
  };

  const removeTarget = (node: TreeNode) =>
    setAsk({
      message: t('schedule.confirmDelete'),
      onYes: async () => {
        const { tree: next, removed } = removeNode(tree, node.id);
        try {
          for (const r of removed) await deleteSchedule(r.tagId).catch((e: unknown) => {
            if (!(e instanceof Error && /not.found/i.test(e.message))) throw e;
          });
          setTree(next);
          if (selected && removed.some((r) => r.tagId === selected.id)) setSelected(null);
          showToast({ type: 'success', message: t('schedule.deleted') });
        } catch (e) {
          showToast({ type: 'error', message: e instanceof Error ? e.message : String(e) });
        }
        await reload();
      },
    });

  const cloneTarget = (node: TreeNode) => {
    if (node.type !== 'file') return;
    useShellStore.getState().openTagBrowser({
      onChoose: async (id) => {
        try {
          const s = await getSchedule(node.tagId).catch(() => null);
          await saveSchedule({ id, data: s?.data ?? dataOf(newForm()), enabled: false });
          setTree(withStored(tree, [id]));
          showToast({ type: 'success', message: t('schedule.cloned') });
        } catch (e) {
          showToast({ type: 'error', message: e instanceof Error ? e.message : String(e) });
        }
        await reload();
      },
    });
  };

  const changeTag = () => {
    if (!selected) return;
    const old = selected.id;
    useShellStore.getState().openTagBrowser({
      title: t('schedule.changeTag.title'),
      onChoose: async (id) => {
        if (id === old) return;
        try {
          await saveSchedule({ id, data: dataOf(form), enabled: false });
          await saveSchedule({ id: old, data: dataOf(form), enabled: false });
          setTree(mapNodes(tree, (n) => (n.type === 'file' && n.tagId === old ? { ...n, id, tagId: id, name: tagName(id) || id } : n)));
          choose(id, tagName(id) || id);
          showToast({ type: 'success', message: t('schedule.changed') });
        } catch {
          showToast({ type: 'error', message: t('schedule.changeFailed') });
        }
      },
    });
  };

  const label = (id: string, fallback: string) => `${(tagIndex.get(id)?.name as string | undefined) || fallback} (${id})`;

  return (
    <div className="sched" data-testid="schedule-view" onClick={() => setMenu(null)}>
      <aside
        className="sched-tree"
        onContextMenu={(e) => {
          e.preventDefault();
          if (edit) setMenu({ x: e.clientX, y: e.clientY, node: null });
        }}
      >
        <h3>{t('schedule.tree')}</h3>
        <TreeList
          nodes={tree}
          selected={selected?.id ?? null}
          label={label}
          edit={edit}
          onChoose={(n) => n.type === 'file' && choose(n.tagId, n.name)}
          onToggle={(id) => setTree(mapNodes(tree, (n) => (n.id === id && n.type === 'folder' ? { ...n, isOpen: !n.isOpen } : n)))}
          onMenu={(e, n) => {
            e.preventDefault();
            e.stopPropagation();
            if (edit) setMenu({ x: e.clientX, y: e.clientY, node: n });
          }}
          onDrop={(id, folderId) => setTree(moveNode(tree, id, folderId))}
        />
      </aside>
      <main className="sched-main">
        <div className="sched-head">
          <strong>{t('schedule.title')}</strong>
          <div className="sched-tabs" role="tablist">
            {(['overview', 'individual'] as const).map((v) => (
              <button key={v} role="tab" aria-selected={tab === v} className={tab === v ? 'active' : ''} onClick={() => setTab(v)}>
                {t(`schedule.tab.${v}`)}
              </button>
            ))}
          </div>
          {!edit && <span className="sched-muted">{t('schedule.readOnly')}</span>}
        </div>
        {tab === 'overview' ? (
          <Overview schedules={schedules} now={now} label={label} onToggle={(s) => void toggleEnabled(s)} edit={edit} onOpen={(id) => choose(id, tagName(id) || id)} />
        ) : !selected ? (
          <div className="sched-help">
            <h4>{t('schedule.help.title')}</h4>
            <p>{t('schedule.help.body')}</p>
            <p>{t('schedule.pickTarget')}</p>
          </div>
        ) : (
          <Editor
            key={selected.id}
            title={label(selected.id, selected.name)}
            form={form}
            setForm={setForm}
            edit={edit}
            display={display}
            setDisplay={setDisplay}
            changeGrid={changeGrid}
            paintGrid={paintGrid}
            canUndo={hist.past.length > 0}
            canRedo={hist.future.length > 0}
            undo={undo}
            redo={redo}
            save={save}
            saving={saving}
            saveError={saveError}
            changeTag={changeTag}
            now={now}
          />
        )}
      </main>
      {menu && edit && (
        <ul className="sched-menu" style={{ left: menu.x, top: menu.y }} role="menu" onClick={(e) => e.stopPropagation()}>
          <li role="menuitem" onClick={() => { setMenu(null); setTree([...tree, { id: `folder_${Date.now()}`, name: t('schedule.newFolder'), type: 'folder', isOpen: true, children: [] }]); }}>
            {t('schedule.menu.addFolder')}
          </li>
          <li role="menuitem" onClick={() => { setMenu(null); setAddTagOpen(true); }}>
            {t('schedule.menu.addTag')}
          </li>
          {menu.node?.type === 'folder' && (
            <li
              role="menuitem"
              onClick={() => {
                const node = menu.node!;
                setMenu(null);
                const name = window.prompt(t('schedule.folderName'), node.name);
                if (name) setTree(mapNodes(tree, (n) => (n.id === node.id ? { ...n, name } : n)));
              }}
            >
              {t('schedule.menu.rename')}
            </li>
          )}
          {menu.node?.type === 'file' && (
            <li role="menuitem" onClick={() => { const n = menu.node!; setMenu(null); cloneTarget(n); }}>
              {t('schedule.menu.clone')}
            </li>
          )}
          {menu.node && (
            <li role="menuitem" onClick={() => { const n = menu.node!; setMenu(null); removeTarget(n); }}>
              {t('schedule.menu.delete')}
            </li>
          )}
        </ul>
      )}
      {addTagOpen && (
        <AddTagDialog
          onClose={() => setAddTagOpen(false)}
          onAdd={(id, name) => {
            setAddTagOpen(false);
            if (!targetsOf(tree).some((n) => n.tagId === id)) setTree([...tree, { id, name, type: 'file', tagId: id }]);
            choose(id, name);
          }}
        />
      )}
      {ask && (
        <DialogFrame title={t('schedule.title')} onClose={() => setAsk(null)} width={380}>
          <p>{ask.message}</p>
          <div className="dialog-buttons">
            <button onClick={() => setAsk(null)}>{t('schedule.cancel')}</button>
            <button
              className="primary"
              autoFocus
              onClick={() => {
                const yes = ask.onYes;
                setAsk(null);
                yes();
              }}
            >
              {t('schedule.ok')}
            </button>
          </div>
        </DialogFrame>
      )}
    </div>
  );
}

function TreeList(props: {
  nodes: TreeNode[];
  selected: string | null;
  label: (id: string, fallback: string) => string;
  edit: boolean;
  onChoose: (n: TreeNode) => void;
  onToggle: (id: string) => void;
  onMenu: (e: React.MouseEvent, n: TreeNode) => void;
  onDrop: (id: string, folderId: string | null) => void;
}) {
  return (
    <ul className="sched-tree-list">
      {props.nodes.map((n) => (
        <li key={n.id}>
          <div
            className={`sched-node ${n.type}${n.type === 'file' && n.tagId === props.selected ? ' selected' : ''}`}
            data-node={n.id}
            draggable={props.edit}
            onDragStart={(e) => e.dataTransfer.setData('text/plain', n.id)}
            onDragOver={(e) => n.type === 'folder' && e.preventDefault()}
            onDrop={(e) => {
              if (n.type !== 'folder') return;
              e.preventDefault();
              e.stopPropagation();
              props.onDrop(e.dataTransfer.getData('text/plain'), n.id);
            }}
            onClick={() => (n.type === 'folder' ? props.onToggle(n.id) : props.onChoose(n))}
            onContextMenu={(e) => props.onMenu(e, n)}
          >
            {n.type === 'folder' ? `${n.isOpen ? '▾' : '▸'} 📁 ${n.name}` : props.label(n.tagId, n.name)}
          </div>
          {n.type === 'folder' && n.isOpen && <TreeList {...props} nodes={n.children} />}
        </li>
      ))}
    </ul>
  );
}

function Overview(props: { schedules: StoredSchedule[]; now: Date; label: (id: string, f: string) => string; onToggle: (s: StoredSchedule) => void; edit: boolean; onOpen: (id: string) => void }) {
  const t = useT();
  const { schedules, now } = props;
  const forms = useMemo(() => schedules.map((s) => ({ s, f: formOf(s.data) })), [schedules]);
  const active = schedules.filter((s) => s.enabled !== false);
  const today = now.getDay();
  const tomorrow = (today + 1) % 7;
  const runToday = forms.filter(({ f }) => anyActiveOn(f.grid, today));
  const runTomorrow = forms.filter(({ f }) => anyActiveOn(f.grid, tomorrow));
  const slot = slotOf(now);
  const marker = ((now.getHours() * 60 + now.getMinutes()) / 1440) * 100;
  return (
    <div className="sched-overview" data-testid="schedule-overview">
      <div className="sched-cards">
        <div className="sched-card">
          <span>{t('schedule.all')}</span>
          <strong>{schedules.length}</strong>
        </div>
        <div className="sched-card">
          <span>{t('schedule.active')}</span>
          <strong>{active.length}</strong>
          <small>
            {t('schedule.activeCount', active.length)} · {t('schedule.inactiveCount', schedules.length - active.length)}
          </small>
        </div>
        <div className="sched-card">
          <span>{t('schedule.today')}</span>
          <strong>{runToday.length}</strong>
        </div>
        <div className="sched-card">
          <span>{t('schedule.tomorrow')}</span>
          <strong>{runTomorrow.length}</strong>
        </div>
      </div>
      <section className="sched-section">
        <h4>
          {t('schedule.timeline')} <span className="sched-muted">{`${String(now.getHours()).padStart(2, '0')}:${String(now.getMinutes()).padStart(2, '0')}`}</span>
        </h4>
        {runToday.length === 0 ? (
          <p className="sched-muted">{t('schedule.noneToday')}</p>
        ) : (
          runToday.map(({ s, f }) => (
            <div className="sched-tl-row" key={s.id} data-timeline={s.id}>
              <span className="sched-tl-name">{props.label(s.id, s.id)}</span>
              <div className="sched-tl-bar">
                {f.grid[today].map((on, i) => (
                  <span key={i} className={on ? 'on' : ''} />
                ))}
                <i className="sched-tl-now" style={{ left: `${marker}%` }} />
              </div>
              {f.grid[today][slot] && s.enabled !== false && <span className="sched-running">{t('schedule.running')}</span>}
            </div>
          ))
        )}
      </section>
      <section className="sched-section">
        <h4>{t('schedule.weekly')}</h4>
        <table className="sched-table">
          <thead>
            <tr>
              <th>{t('schedule.device')}</th>
              <th>{t('schedule.state')}</th>
              <th />
              <th />
            </tr>
          </thead>
          <tbody>
            {forms.map(({ s, f }) => (
              <tr key={s.id} data-schedule={s.id}>
                <td>
                  <button className="link" onClick={() => props.onOpen(s.id)}>
                    {props.label(s.id, s.id)}
                  </button>
                </td>
                <td className={s.enabled !== false ? 'ok' : 'muted'}>{s.enabled !== false ? t('schedule.enabled') : t('schedule.disabled')}</td>
                <td>
                  <button disabled={!props.edit} onClick={() => props.onToggle(s)}>
                    {s.enabled !== false ? t('schedule.disable') : t('schedule.enable')}
                  </button>
                </td>
                <td>{t('schedule.weekTotal', weeklyHours(f.grid))}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
    </div>
  );
}

type Cell = { day: number; slot: number };

function Editor(props: {
  title: string;
  form: ScheduleForm;
  setForm: React.Dispatch<React.SetStateAction<ScheduleForm>>;
  edit: boolean;
  display: 'week' | 'calendar';
  setDisplay: (d: 'week' | 'calendar') => void;
  changeGrid: (fn: (g: Grid) => Grid) => void;
  paintGrid: (fn: (g: Grid) => Grid) => void;
  canUndo: boolean;
  canRedo: boolean;
  undo: () => void;
  redo: () => void;
  save: () => void;
  saving: boolean;
  saveError: string | null;
  changeTag: () => void;
  now: Date;
}) {
  const t = useT();
  const { form, setForm, edit } = props;
  const [pending, setPending] = useState<Cell | null>(null);
  const [hover, setHover] = useState<Cell | null>(null);
  const drag = useRef<{ day: number; value: boolean; last: number } | null>(null);
  const lastPressed = useRef<Record<number, number>>({});
  const [quick, setQuick] = useState({ start: 9, end: 18, days: [1, 2, 3, 4, 5] as number[] });
  const [runEdit, setRunEdit] = useState<{ run: Run; start: string; end: string; error: string | null } | null>(null);
  const [month, setMonth] = useState(() => ({ y: props.now.getFullYear(), m: props.now.getMonth() }));
  const [dayOpen, setDayOpen] = useState<number | null>(null);

  useEffect(() => {
    const up = () => (drag.current = null);
    window.addEventListener('mouseup', up);
    return () => window.removeEventListener('mouseup', up);
  }, []);

  const press = (e: React.MouseEvent, c: Cell) => {
    if (!edit) return;
    e.preventDefault();
    const on = form.grid[c.day][c.slot];
    if (e.button === 2) {
      if (pending) setPending(null);
      else if (on) {
        props.changeGrid((g) => paintSpan(g, c.day, c.slot, c.slot, false));
        drag.current = { day: c.day, value: false, last: c.slot };
      } else setPending(c);
      lastPressed.current[c.day] = c.slot;
      return;
    }
    if (e.button !== 0) return;
    if (pending) {
      const a = pending;
      setPending(null);
      props.changeGrid((g) => setRect(g, a, c, true));
      return;
    }
    const from = e.shiftKey && lastPressed.current[c.day] !== undefined ? lastPressed.current[c.day] : c.slot;
    props.changeGrid((g) => paintSpan(g, c.day, from, c.slot, true));
    drag.current = { day: c.day, value: true, last: c.slot };
    lastPressed.current[c.day] = c.slot;
  };
  const enter = (c: Cell) => {
    setHover(c);
    const d = drag.current;
    if (!d || d.day !== c.day || d.last === c.slot) return;
    const from = d.last;
    d.last = c.slot;
    props.paintGrid((g) => paintSpan(g, c.day, from, c.slot, d.value));
  };
  const inPreview = (c: Cell) =>
    pending !== null &&
    hover !== null &&
    c.day >= Math.min(pending.day, hover.day) &&
    c.day <= Math.max(pending.day, hover.day) &&
    c.slot >= Math.min(pending.slot, hover.slot) &&
    c.slot <= Math.max(pending.slot, hover.slot);

  const nowSlot = slotOf(props.now);
  const nowDay = props.now.getDay();
  const runList = runs(form.grid);
  const hours = Array.from({ length: 25 }, (_, h) => h);

  return (
    <div className="sched-editor" data-testid="schedule-editor">
      <div className="sched-toolbar">
        <strong className="sched-target" data-testid="schedule-target">
          {props.title}
        </strong>
        {edit && <button onClick={props.changeTag}>{t('schedule.changeTag')}</button>}
        <span className="sched-grow" />
        {(['week', 'calendar'] as const).map((d) => (
          <button key={d} className={props.display === d ? 'active' : ''} onClick={() => props.setDisplay(d)}>
            {t(`schedule.display.${d}`)}
          </button>
        ))}
        {edit && (
          <>
            <span className="sched-sep" />
            <button disabled={!props.canUndo} onClick={props.undo}>
              {t('schedule.undo')}
            </button>
            <button disabled={!props.canRedo} onClick={props.redo}>
              {t('schedule.redo')}
            </button>
            <button onClick={() => props.changeGrid((g) => (g.some((d) => d.some(Boolean)) ? g.map((d) => d.map(() => false)) : g))}>{t('schedule.clearAll')}</button>
            <button className="primary" disabled={props.saving} onClick={props.save}>
              {props.saving ? t('schedule.saving') : t('schedule.save')}
            </button>
          </>
        )}
      </div>
      {props.saveError && (
        <div className="sched-error" role="alert" data-testid="schedule-save-error">
          {props.saveError}
        </div>
      )}
      {props.display === 'week' ? (
        <div className="sched-grid-wrap">
          <table className={`sched-grid${pending ? ' ranging' : ''}`} onContextMenu={(e) => e.preventDefault()} onMouseLeave={() => setHover(null)} data-testid="schedule-grid">
            <thead>
              <tr>
                <th className="sched-corner">{t('schedule.dayTime')}</th>
                {hours.slice(0, 24).map((h) => (
                  <th key={h} colSpan={2}>
                    {String(h).padStart(2, '0')}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {DAYS.map((name, day) => (
                <tr key={day}>
                  <th className={day === 0 || day === 6 ? 'weekend' : ''}>{name}</th>
                  {form.grid[day].map((on, slot) => (
                    <td
                      key={slot}
                      data-day={day}
                      data-slot={slot}
                      className={`${on ? 'on' : ''}${slot % 2 ? ' half' : ''}${day === nowDay && slot === nowSlot ? ' now' : ''}${inPreview({ day, slot }) ? ' preview' : ''}${pending && pending.day === day && pending.slot === slot ? ' anchor' : ''}`}
                      onMouseDown={(e) => press(e, { day, slot })}
                      onMouseEnter={() => enter({ day, slot })}
                      title={`${name} ${slotTime(slot)} ~ ${slotTime(slot + 1)}`}
                    />
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : (
        <Calendar form={form} month={month} setMonth={setMonth} dayOpen={dayOpen} setDayOpen={setDayOpen} />
      )}
      <div className="sched-lower">
        <section className="sched-box">
          <h4>{t('schedule.summary')}</h4>
          <ul className="sched-runs" data-testid="schedule-runs">
            {runList.map((r) => (
              <li key={`${r.day}-${r.start}`}>
                <button className="link" disabled={!edit} onClick={() => setRunEdit({ run: r, start: slotTime(r.start), end: slotTime(r.end), error: null })}>
                  {runText(r)}
                </button>
              </li>
            ))}
          </ul>
          {runEdit && (
            <div className="sched-run-edit">
              <input aria-label="run-start" value={runEdit.start} onChange={(e) => setRunEdit({ ...runEdit, start: e.target.value })} />
              ~
              <input aria-label="run-end" value={runEdit.end} onChange={(e) => setRunEdit({ ...runEdit, end: e.target.value })} />
              <button
                className="primary"
                onClick={() => {
                  const r = editRun(form.grid, runEdit.run, runEdit.start, runEdit.end);
                  if ('error' in r) setRunEdit({ ...runEdit, error: t(r.error) });
                  else {
                    props.changeGrid(() => r.grid);
                    setRunEdit(null);
                  }
                }}
              >
                {t('schedule.save')}
              </button>
              <button onClick={() => setRunEdit(null)}>{t('schedule.cancel')}</button>
              {runEdit.error && <span className="sched-error">{runEdit.error}</span>}
            </div>
          )}
        </section>
        {edit && (
          <section className="sched-box">
            <h4>{t('schedule.quick')}</h4>
            <div className="sched-row">
              <select aria-label="quick-start" value={quick.start} onChange={(e) => setQuick({ ...quick, start: Number(e.target.value) })}>
                {hours.map((h) => (
                  <option key={h} value={h}>{`${String(h).padStart(2, '0')}:00`}</option>
                ))}
              </select>
              ~
              <select aria-label="quick-end" value={quick.end} onChange={(e) => setQuick({ ...quick, end: Number(e.target.value) })}>
                {hours.map((h) => (
                  <option key={h} value={h}>{`${String(h).padStart(2, '0')}:00`}</option>
                ))}
              </select>
            </div>
            <div className="sched-row">
              {DAYS.map((name, d) => (
                <button
                  key={d}
                  className={`chip${quick.days.includes(d) ? ' active' : ''}`}
                  onClick={() => setQuick({ ...quick, days: quick.days.includes(d) ? quick.days.filter((x) => x !== d) : [...quick.days, d] })}
                >
                  {name}
                </button>
              ))}
            </div>
            <div className="sched-row">
              <button className="primary" onClick={() => props.changeGrid((g) => quickSet(g, quick.start, quick.end, quick.days, true))}>
                {t('schedule.quick.add')}
              </button>
              <button onClick={() => props.changeGrid((g) => quickSet(g, quick.start, quick.end, quick.days, false))}>{t('schedule.quick.clear')}</button>
            </div>
          </section>
        )}
        <section className="sched-box">
          <h4>{t('schedule.period')}</h4>
          <div className="sched-row">
            <input type="date" aria-label="effective-start" disabled={!edit} value={form.effectiveStart} onChange={(e) => setForm({ ...form, effectiveStart: e.target.value })} />
            ~
            <input type="date" aria-label="effective-end" disabled={!edit} value={form.effectiveEnd} onChange={(e) => setForm({ ...form, effectiveEnd: e.target.value })} />
          </div>
          <p className="sched-muted">{t('schedule.periodNote')}</p>
          <label className="sched-check">
            <input type="checkbox" disabled={!edit} checked={form.excludeWeekend} onChange={(e) => setForm({ ...form, excludeWeekend: e.target.checked })} />
            {t('schedule.excludeWeekend')}
          </label>
          <label className="sched-check">
            <input type="checkbox" disabled={!edit} checked={form.excludeHoliday} onChange={(e) => setForm({ ...form, excludeHoliday: e.target.checked })} />
            {t('schedule.excludeHoliday')}
          </label>
          <label className="sched-check">
            <input type="checkbox" disabled={!edit} checked={form.inverted} onChange={(e) => setForm({ ...form, inverted: e.target.checked })} />
            {t('schedule.inverted')}
          </label>
          <div className="sched-row">
            <label>
              {t('schedule.activeValue')} <input className="sched-num" disabled={!edit} value={form.activeValue} onChange={(e) => setForm({ ...form, activeValue: e.target.value })} />
            </label>
            <label>
              {t('schedule.inactiveValue')} <input className="sched-num" disabled={!edit} value={form.inactiveValue} onChange={(e) => setForm({ ...form, inactiveValue: e.target.value })} />
            </label>
          </div>
        </section>
      </div>
    </div>
  );
}

function Calendar(props: {
  form: ScheduleForm;
  month: { y: number; m: number };
  setMonth: (m: { y: number; m: number }) => void;
  dayOpen: number | null;
  setDayOpen: (d: number | null) => void;
}) {
  const t = useT();
  const { y, m } = props.month;
  const shift = (k: number) => {
    const d = new Date(y, m + k, 1);
    props.setMonth({ y: d.getFullYear(), m: d.getMonth() });
    props.setDayOpen(null);
  };
  const open = props.dayOpen;
  const openRanges = open === null ? [] : dayRanges(props.form, new Date(y, m, open).getDay());
  return (
    <div className="sched-cal" data-testid="schedule-calendar">
      <div className="sched-toolbar">
        <button onClick={() => shift(-1)}>◀</button>
        <strong>{t('schedule.month', y, m + 1)}</strong>
        <button onClick={() => shift(1)}>▶</button>
      </div>
      <table>
        <thead>
          <tr>
            {DAYS.map((d, i) => (
              <th key={d} className={i === 0 || i === 6 ? 'weekend' : ''}>
                {d}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {monthCells(y, m).map((week, wi) => (
            <tr key={wi}>
              {week.map((day, i) => (
                <td key={i} className={`${i === 0 || i === 6 ? 'weekend' : ''}${day === open ? ' open' : ''}`} onClick={() => day && props.setDayOpen(day)} data-date={day ?? undefined}>
                  {day && (
                    <>
                      <span className="sched-cal-day">{day}</span>
                      {dayRanges(props.form, i).map((r) => (
                        <span key={r} className="sched-cal-range">
                          {r}
                        </span>
                      ))}
                    </>
                  )}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {open !== null && (
        <div className="sched-cal-detail" data-testid="schedule-day-detail">
          <strong>{`${m + 1}/${open}`}</strong>
          {openRanges.length === 0 ? (
            <p>{t('schedule.noRuns')}</p>
          ) : (
            openRanges.map((r, i) => (
              <p key={r}>
                {t('schedule.runN', i + 1)}: {r}
              </p>
            ))
          )}
        </div>
      )}
    </div>
  );
}

function AddTagDialog(props: { onClose: () => void; onAdd: (id: string, name: string) => void }) {
  const t = useT();
  const tagMap = useTagStore((s) => s.tagMap);
  const [q, setQ] = useState('');
  const list = useMemo(() => {
    const out: Array<{ id: string; name: string }> = [];
    for (const [group, tags] of Object.entries(tagMap ?? {})) {
      if (!['BO', 'DO'].includes(group.toUpperCase())) continue;
      for (const [id, tag] of Object.entries(tags ?? {})) out.push({ id, name: typeof tag.name === 'string' && tag.name ? tag.name : id });
    }
    const s = q.trim().toLowerCase();
    return out.filter((x) => !s || x.id.toLowerCase().includes(s) || x.name.toLowerCase().includes(s)).sort((a, b) => a.id.localeCompare(b.id));
  }, [tagMap, q]);
  return (
    <DialogFrame title={t('schedule.addTag.title')} onClose={props.onClose} width={440} height={520}>
      <div className="sched-addtag" data-testid="schedule-add-tag">
        <input autoFocus placeholder={t('schedule.addTag.search')} value={q} onChange={(e) => setQ(e.target.value)} />
        <ul>
          {list.map((x) => (
            <li key={x.id}>
              <button className="link" onClick={() => props.onAdd(x.id, x.name)}>
                {x.name} ({x.id})
              </button>
            </li>
          ))}
        </ul>
      </div>
    </DialogFrame>
  );
}

