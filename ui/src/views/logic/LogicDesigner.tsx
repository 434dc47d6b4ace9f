// The logic designer: palette and library, the sheet of the active page, the
// placed-block list, settings, import and export, and the live values the
// server's logic engine publishes. One designer, two hosts: the floating
// window of the tools menu and the editor's graphic area in its wire-sheet
// view; both edit the same sheet through the same store, keys and save. The
// designer runs nothing: the engine reads the saved sheet and is the one
// writer of block outputs.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { getLogicOutputs } from '../../api/logic';
import { downloadText } from '../../frame/download';
import { useShellStore } from '../../frame/shellStore';
import { useThemeStore } from '../../frame/theme';
import { useTagStore } from '../../live/tagStore';
import { showToast } from '../../live/toast';
import { t as tNow, useT, type MessageKey } from '../../messages';
import { writeProjectState } from '../../project/projectIO';
import { useProjectStore } from '../../project/projectStore';
import { DialogFrame } from '../../frame/DialogFrame';
import { BlockSettings } from './BlockSettings';
import { BY_TYPE, CATEGORIES, PALETTE, type BlockType } from './catalogue';
import { useDesignerStore } from './designerStore';
import { LOOKS } from './draw';
import { zoomAbout, type Point } from './geometry';
import { blockHelp } from './help';
import { LIBRARY, LIBRARY_CATEGORIES, librarySheet, type LibraryEntry } from './library';
import { blockShows, useStableShows, type Outputs } from './live';
import { DRAG_TYPE, LogicCanvas } from './LogicCanvas';
import { OverviewMap } from './OverviewMap';
import { addBlock, append, copyOf, deleteBlocks, deleteWire, paste, replaceNode, REAL_IDS, sheetFrom, sheetWarnings, toggleDisabled, type Sheet, type Warning } from './sheet';
import { readSlx, slxFileName, slxText } from './slx';
import './logic.css';
import { onFilePicked } from '../../frame/filePick';
import '../../messages/logic';

const BUTTON_ZOOM = { factor: 1.1, min: 0.3, max: 3 };
const LIVE_POLL_MS = 1000;
const MIN_W = 400;
const MIN_H = 300;

/** The page whose sheet is edited: the active page, else the first page. */
function pageOf(pages: ReturnType<typeof useProjectStore.getState>['pages'], active: string | null) {
  const real = pages.filter((p) => !p.isFolder);
  return real.find((p) => p.id === active) ?? real[0] ?? null;
}

/** Hands the sheet to the project's logic data, which the change-driven writes put in "wiresheet.sws". */
function storeSheet(pageId: string, s: Sheet): void {
  const p = useProjectStore.getState();
  p.replaceData({ wiresheet: { ...p.wiresheet, [pageId]: { nodes: s.nodes, connections: s.connections } } });
}

const typing = (e: KeyboardEvent) => {
  const el = e.target as HTMLElement | null;
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);
};

export interface DesignerProps {
  edit: boolean;
  readOnly: boolean;
  title: string;
  close: () => void;
}

/** Where the designer stands: its own window, or the editor's graphic area in place of the page. */
type Host = { kind: 'window'; title: string; close: () => void } | { kind: 'route' };

/** The floating window (a dialog of the view table). */
export function LogicDesigner(props: DesignerProps) {
  return <Designer edit={props.edit && !props.readOnly} host={{ kind: 'window', title: props.title, close: props.close }} />;
}

/** The editor's graphic area in its wire-sheet view. */
export function WiresheetView() {
  return <Designer edit host={{ kind: 'route' }} />;
}

/** Another dialog or the floating designer stands over the graphic area: the keys are theirs. */
const covered = () => !!document.querySelector('.dialog-backdrop, .ws-backdrop');

/** The append-or-overwrite question: resolves true for "확인", false for "취소", null when closed. */
function useQuestion(): [(title: string, lines: string[]) => Promise<boolean | null>, ReactNode] {
  const [q, setQ] = useState<{ title: string; lines: string[]; resolve: (v: boolean | null) => void } | null>(null);
  const ask = useCallback((title: string, lines: string[]) => new Promise<boolean | null>((resolve) => setQ({ title, lines, resolve })), []);
  const answer = (v: boolean | null) => {
    q?.resolve(v);
    setQ(null);
  };
  const node = q && (
    <DialogFrame title={q.title} onClose={() => answer(null)}>
      <p data-testid="ws-question">{q.lines.join('\n')}</p>
      <div className="dialog-buttons">
        <button className="primary" onClick={() => answer(true)}>
          {tNow('ws.ok')}
        </button>
        <button onClick={() => answer(false)}>{tNow('ws.cancel')}</button>
      </div>
    </DialogFrame>
  );
  return [ask, node];
}

function Designer(props: { edit: boolean; host: Host }) {
  const t = useT();
  const { edit, host } = props;
  const dark = useThemeStore((s) => s.theme) !== 'light';
  const look = LOOKS[dark ? 'dark' : 'light'];
  const pages = useProjectStore((s) => s.pages);
  const activePageId = useProjectStore((s) => s.activePageId);
  const page = pageOf(pages, activePageId);
  const pageId = page?.id ?? null;
  const st = useDesignerStore();
  const { sheet, selected, selectedWire, view } = st;
  const [confirm, confirmNode] = useQuestion();

  // Opening a page's sheet (the stacks stay).
  useEffect(() => {
    useDesignerStore.getState().open(pageId, pageId ? sheetFrom(useProjectStore.getState().wiresheet[pageId]) : sheetFrom(null));
  }, [pageId]);

  // Every change reaches the project data on the next animation frame.
  const edits = st.edits;
  useEffect(() => {
    if (edits === 0) return;
    const id = requestAnimationFrame(() => {
      const s = useDesignerStore.getState();
      if (s.pageId) storeSheet(s.pageId, s.sheet);
    });
    return () => cancelAnimationFrame(id);
  }, [edits]);

  // Live values: the engine's outputs, polled while monitoring or with the
  // window's live monitoring on, which also runs the tag feeds in the editor.
  // Coming into the graphic area turns it off; so does leaving the designer,
  // the one place that turns it on.
  const liveOn = useShellStore((s) => s.liveMonitoring);
  const setLiveOn = useShellStore((s) => s.setLiveMonitoring);
  useEffect(() => {
    if (host.kind === 'route') setLiveOn(false);
    return () => setLiveOn(false);
  }, [host.kind, setLiveOn]);
  const live = !edit || liveOn;
  const [outputs, setOutputs] = useState<Outputs>({});
  useEffect(() => {
    if (!live) return;
    let stop = false;
    const read = () =>
      getLogicOutputs()
        .then((o) => !stop && setOutputs(o.outputs))
        .catch(() => undefined);
    void read();
    const timer = setInterval(read, LIVE_POLL_MS);
    return () => {
      stop = true;
      clearInterval(timer);
    };
  }, [live]);
  const tagIndex = useTagStore((s) => s.index);
  const tagValues = useTagStore((s) => s.values);
  const tagName = useCallback((id: string) => {
    const r = tagIndex.get(id);
    return r ? String(r.name ?? r.id ?? id) : null;
  }, [tagIndex]);

  const warnings = useMemo(() => sheetWarnings(sheet), [sheet]);
  const warnTexts = useMemo<Record<Warning, string>>(() => ({ cycle: t('ws.warn.cycle'), unknownType: t('ws.warn.unknownType'), notRun: t('ws.warn.notRun'), unreadPin: t('ws.warn.unreadPin') }), [t]);
  const warnShort = useMemo<Record<Warning, string>>(
    () => ({ cycle: t('ws.warnShort.cycle'), unknownType: t('ws.warnShort.unknownType'), notRun: t('ws.warnShort.notRun'), unreadPin: t('ws.warnShort.unreadPin') }),
    [t],
  );
  const rawShows = useMemo(
    () =>
      blockShows(sheet, {
        live,
        outputs,
        tagName,
        tagValue: (id) => {
          const r = tagIndex.get(id);
          return tagValues[String(r?.id ?? id)];
        },
        warnings,
        selected,
        texts: { tag: (s) => t('ws.tag', s), constant: (v) => t('ws.constantValue', v), warn: warnShort, comment: t('ws.comment.empty') },
      }),
    [sheet, live, outputs, tagName, tagIndex, tagValues, warnings, selected, t, warnShort],
  );
  const shows = useStableShows(rawShows);

  const [area, setArea] = useState({ width: 800, height: 600 });
  const [menu, setMenu] = useState<{ id: string; at: Point } | null>(null);
  const [settingsOf, setSettingsOf] = useState<string | null>(null);
  const [tab, setTab] = useState<'blocks' | 'library'>('blocks');
  const [help, setHelp] = useState<string | null>(null);
  const [listOpen, setListOpen] = useState(true);
  const fileInput = useRef<HTMLInputElement>(null);

  const change = (next: Sheet, sel?: ReadonlySet<string>) => useDesignerStore.getState().change(next, sel);

  const place = (type: string, at?: Point) => {
    const r = addBlock(useDesignerStore.getState().sheet, type, at ?? { x: 200 + Math.round(Math.random() * 400), y: 100 + Math.round(Math.random() * 300) }, REAL_IDS);
    change(r.sheet, new Set([r.id]));
  };

  const removeSelection = () => {
    const s = useDesignerStore.getState();
    if (s.selected.size > 0) change(deleteBlocks(s.sheet, s.selected), new Set());
    else if (s.selectedWire) {
      change(deleteWire(s.sheet, s.selectedWire));
      s.selectWire(null);
    }
  };

  const copySelection = () => {
    const s = useDesignerStore.getState();
    if (s.selected.size > 0) s.setClip(copyOf(s.sheet, s.selected));
  };
  const pasteClip = () => {
    const s = useDesignerStore.getState();
    if (!s.clip || s.clip.nodes.length === 0) return;
    const r = paste(s.sheet, s.clip, REAL_IDS);
    s.change(r.sheet, new Set(r.part.nodes.map((n) => n.id)));
    s.setClip(r.part);
  };

  // In the graphic area the menu bar's edit commands are the sheet's.
  useEffect(() => {
    if (host.kind !== 'route' || !edit) return;
    const onMenu = (e: Event) => {
      if (covered()) return;
      const action = (e as CustomEvent<{ action?: string }>).detail?.action;
      const s = useDesignerStore.getState();
      if (action === 'undo') s.undo();
      else if (action === 'copy') copySelection();
      else if (action === 'cut') {
        copySelection();
        removeSelection();
      } else if (action === 'paste') pasteClip();
      else if (action === 'delete') removeSelection();
      else return;
      e.preventDefault();
    };
    window.addEventListener('scada-edit-action', onMenu);
    return () => window.removeEventListener('scada-edit-action', onMenu);
  });

  const save = useCallback(async () => {
    const s = useDesignerStore.getState();
    if (!s.pageId) return;
    storeSheet(s.pageId, s.sheet);
    try {
      await writeProjectState();
      const n = sheetWarnings(s.sheet).size;
      showToast(n > 0 ? { type: 'warning', message: tNow('ws.savedWarn', n) } : { type: 'success', message: tNow('ws.saved'), duration: 2000 });
    } catch (e) {
      showToast({ type: 'error', message: tNow('ws.saveFailed', e instanceof Error ? e.message : String(e)) });
    }
  }, []);

  const zoomButton = (f: number) => useDesignerStore.getState().setView(zoomAbout(view, f, { x: area.width / 2, y: area.height / 2 }, BUTTON_ZOOM.min, BUTTON_ZOOM.max));

  // Keys: in edit mode, not while a field has the focus and no dialog is open.
  const dialogOpen = settingsOf !== null || !!confirmNode;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (dialogOpen || typing(e) || (host.kind === 'route' && covered())) return;
      const s = useDesignerStore.getState();
      const ctrl = e.ctrlKey || e.metaKey;
      const k = e.key.toLowerCase();
      let done = true;
      if (k === 'escape') {
        // Escape first lets go of what is held; with nothing held it closes
        // the window, as Escape does every dialog (the sheet is already saved).
        if (host.kind === 'window' && s.selected.size === 0 && !s.selectedWire && !menu) host.close();
        s.select(new Set());
        s.selectWire(null);
        setMenu(null);
      } else if (ctrl && k === 's') void save();
      else if (!edit) done = false;
      else if (ctrl && k === 'z' && !e.shiftKey) s.undo();
      else if ((ctrl && k === 'z' && e.shiftKey) || (ctrl && k === 'y')) s.redo();
      else if (ctrl && k === 'c') copySelection();
      else if (ctrl && k === 'v') pasteClip();
      else if (ctrl && k === 'd') {
        if (s.selected.size > 0) {
          const r = paste(s.sheet, copyOf(s.sheet, s.selected), REAL_IDS);
          s.change(r.sheet, new Set(r.part.nodes.map((n) => n.id)));
        }
      } else if (k === 'delete' || k === 'backspace') removeSelection();
      else done = false;
      if (done) {
        e.preventDefault();
        // The page editor under this window must not act on the same key.
        e.stopImmediatePropagation();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  // Import: the same file chosen twice in a row is read again (the field is cleared after each choice).
  const onFile = async (file: File) => {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const r = readSlx(new TextDecoder().decode(bytes), bytes.subarray(0, 8));
    if (!r.ok) {
      showToast({ type: 'error', message: `${tNow(r.error.kind === 'parse' ? 'ws.import.parseError' : 'ws.import.badFormat')}\n${r.error.detail}` });
      return;
    }
    const answer = await confirm(tNow('ws.import'), [tNow('ws.import.ask'), tNow('ws.import.append'), tNow('ws.import.overwrite')]);
    if (answer === null) return;
    const s = useDesignerStore.getState();
    const placed = answer ? append(s.sheet, r.sheet, REAL_IDS) : { sheet: r.sheet, part: r.sheet };
    s.change(placed.sheet, new Set(placed.part.nodes.map((n) => n.id)));
    showToast({ type: 'success', message: `${tNow('ws.import.done', placed.part.nodes.length)}\n${tNow('ws.import.undoHint')}` });
  };

  const onExport = () => {
    const name = slxFileName(Date.now());
    try {
      downloadText(name, slxText(useDesignerStore.getState().sheet), 'application/json;charset=utf-8');
      showToast({ type: 'success', message: `${tNow('ws.export.done')}\n${tNow('ws.export.where', name)}` });
    } catch {
      showToast({ type: 'error', message: tNow('ws.export.failed') });
    }
  };

  const placeLibrary = async (e: LibraryEntry) => {
    const s = useDesignerStore.getState();
    const lib = librarySheet(e, REAL_IDS);
    let placed = { sheet: lib, part: lib };
    if (s.sheet.nodes.length > 0) {
      const answer = await confirm(e.name, [tNow('ws.library.ask', e.name), tNow('ws.import.append'), tNow('ws.library.overwrite')]);
      if (answer === null) return;
      if (answer) placed = append(s.sheet, lib, REAL_IDS);
    }
    s.change(placed.sheet, new Set(placed.part.nodes.map((n) => n.id)));
    showToast({ type: 'success', message: `${tNow('ws.library.done', e.name, placed.part.nodes.length)}\n${tNow('ws.library.hint')}` });
  };

  // The floating window: centred, at most 1280 by 800 and 90 % of the screen; moved by its title, maximised by a double click.
  const [win, setWin] = useState(() => {
    const w = Math.max(MIN_W, Math.min(1280, window.innerWidth * 0.9));
    const h = Math.max(MIN_H, Math.min(800, window.innerHeight * 0.9));
    return { x: (window.innerWidth - w) / 2, y: (window.innerHeight - h) / 2, w, h, max: false };
  });
  const dragWin = (e: React.PointerEvent, kind: 'move' | 'size') => {
    if (e.button !== 0 || win.max || (e.target as HTMLElement).closest('button')) return;
    const start = { x: e.clientX, y: e.clientY, win };
    const move = (m: PointerEvent) => {
      const dx = m.clientX - start.x;
      const dy = m.clientY - start.y;
      setWin(
        kind === 'move'
          ? { ...start.win, x: start.win.x + dx, y: Math.max(0, start.win.y + dy) }
          : { ...start.win, w: Math.max(MIN_W, start.win.w + dx), h: Math.max(MIN_H, start.win.h + dy) },
      );
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  const frame = win.max ? { left: 0, top: 0, width: '100vw', height: '100vh' } : { left: win.x, top: win.y, width: win.w, height: win.h };

  const menuNode = menu ? sheet.nodes.find((n) => n.id === menu.id) : undefined;
  const menuSet = menu ? (selected.has(menu.id) ? selected : new Set([menu.id])) : new Set<string>();
  const anyDisabled = sheet.nodes.some((n) => menuSet.has(n.id) && n.config?.disabled === true);
  const settingsNode = settingsOf ? sheet.nodes.find((n) => n.id === settingsOf) : undefined;
  const helpType = help ? BY_TYPE.get(help) : undefined;
  const byCategory = (list: readonly BlockType[]) => CATEGORIES.map((c) => [c, list.filter((b) => b.category === c)] as const).filter(([, l]) => l.length > 0);
  const placedTypes = byCategory([...new Set(sheet.nodes.map((n) => n.type))].map((ty) => BY_TYPE.get(ty)).filter((b): b is BlockType => !!b));
  const unknownPlaced = sheet.nodes.filter((n) => !BY_TYPE.has(n.type));

  const section = (title: string, children: ReactNode, key: string) => (
    <div className="ws-group" key={key}>
      <div className="ws-group-title">{title}</div>
      {children}
    </div>
  );

  const content = (
    <>
      {!page ? (
        <p className="ws-empty">{t('ws.noPage')}</p>
      ) : (
        <>
          <div className="ws-toolbar" role="toolbar">
            {edit && (
              <>
                <button onClick={() => st.undo()} disabled={st.history.undo.length === 0}>
                  {t('ws.undo')}
                </button>
                <button onClick={() => st.redo()} disabled={st.history.redo.length === 0}>
                  {t('ws.redo')}
                </button>
              </>
            )}
            <button aria-label={t('ws.zoomOut')} onClick={() => zoomButton(1 / BUTTON_ZOOM.factor)}>
              −
            </button>
            <span data-testid="zoom">{t('ws.zoom', Math.round(view.scale * 100))}</span>
            <button aria-label={t('ws.zoomIn')} onClick={() => zoomButton(BUTTON_ZOOM.factor)}>
              +
            </button>
            {edit && <button onClick={() => fileInput.current?.click()}>{t('ws.import')}</button>}
            <button onClick={onExport}>{t('ws.export')}</button>
            {edit && <button onClick={() => void save()}>{t('ws.save')}</button>}
            {edit && (
              <label className="ws-live">
                <input type="checkbox" name="live" checked={liveOn} onChange={(e) => setLiveOn(e.target.checked)} />
                {t('ws.live')}
              </label>
            )}
            {warnings.size > 0 && (
              <span className="ws-warn" data-testid="ws-warnings">
                {t('ws.warn.count', warnings.size)}
              </span>
            )}
            <input
              ref={fileInput}
              type="file"
              accept=".slx,application/json"
              hidden
              data-testid="slx-input"
              onChange={onFilePicked(onFile)}
            />
          </div>
          <div className="ws-main">
            {edit && (
              <aside className="ws-palette">
                <div className="ws-tabs" role="tablist">
                  <button role="tab" aria-selected={tab === 'blocks'} onClick={() => setTab('blocks')}>
                    {t('ws.tab.blocks')}
                  </button>
                  <button role="tab" aria-selected={tab === 'library'} onClick={() => setTab('library')}>
                    {t('ws.tab.library')}
                  </button>
                </div>
                <div className="ws-palette-list">
                  {tab === 'blocks'
                    ? byCategory(PALETTE).map(([c, list]) =>
                        section(
                          t(`ws.cat.${c}` as MessageKey),
                          list.map((b) => (
                            <button
                              key={b.type}
                              className="ws-palette-item"
                              data-type={b.type}
                              draggable
                              onDragStart={(e) => {
                                e.dataTransfer.setData(DRAG_TYPE, b.type);
                                e.dataTransfer.effectAllowed = 'copy';
                              }}
                              onClick={() => place(b.type)}
                              onMouseEnter={() => setHelp(b.type)}
                              onFocus={() => setHelp(b.type)}
                            >
                              <span className="ws-swatch" style={{ background: b.colour }} />
                              {b.palette ? t(`ws.block.${b.type}` as MessageKey) : b.caption}
                            </button>
                          )),
                          c,
                        ),
                      )
                    : LIBRARY_CATEGORIES.map((c) =>
                        section(
                          c,
                          LIBRARY.filter((e) => e.category === c).map((e) => (
                            <button key={e.id} className="ws-library-item" data-library={e.id} onClick={() => void placeLibrary(e)}>
                              <span className="ws-library-name">
                                {e.icon} {e.name}
                              </span>
                              <span className="ws-muted">{e.description}</span>
                            </button>
                          )),
                          c,
                        ),
                      )}
                </div>
                {tab === 'blocks' && helpType && (
                  <div className="ws-help" data-testid="block-help">
                    <div className="ws-group-title">
                      {t('ws.help')}: {helpType.caption}
                    </div>
                    {blockHelp(helpType, t)}
                  </div>
                )}
              </aside>
            )}
            <div className="ws-stage">
              <LogicCanvas
                sheet={sheet}
                view={view}
                shows={shows}
                selectedWire={selectedWire}
                live={live}
                dark={dark}
                edit={edit}
                onArea={setArea}
                onBlockMenu={(id, at) => setMenu({ id, at })}
                onSettings={setSettingsOf}
                onDrop={(type, at) => place(type, { x: Math.round(at.x), y: Math.round(at.y) })}
              />
              <OverviewMap sheet={sheet} view={view} area={area} look={look} label={t('ws.overview')} onView={(v) => st.setView(v)} />
              {selectedWire && edit && (
                <div className="ws-wirebar" data-testid="wire-bar">
                  {t('ws.wireSelected')}
                  <button
                    onClick={() => {
                      change(deleteWire(sheet, selectedWire));
                      st.selectWire(null);
                    }}
                  >
                    {t('ws.cut')}
                  </button>
                </div>
              )}
            </div>
            <aside className={`ws-nodes${listOpen ? '' : ' folded'}`}>
              <button className="ws-nodes-tab" onClick={() => setListOpen((o) => !o)}>
                {t('ws.nodes', sheet.nodes.length)}
              </button>
              {listOpen && (
                <div className="ws-nodes-list" data-testid="node-list">
                  {[...placedTypes.map(([c, types]) => [t(`ws.cat.${c}` as MessageKey), sheet.nodes.filter((n) => types.some((b) => b.type === n.type))] as const), ...(unknownPlaced.length > 0 ? [['?', unknownPlaced] as const] : [])].map(([title, list]) =>
                    section(
                      title,
                      list.map((n) => (
                        <div key={n.id} className={`ws-node-row${selected.has(n.id) ? ' selected' : ''}`} data-node={n.id} title={(warnings.get(n.id) ?? []).map((w) => warnTexts[w]).join('\n') || undefined}>
                          <button
                            className="ws-node-name"
                            onClick={(e) => {
                              if (e.ctrlKey || e.metaKey) {
                                const next = new Set(selected);
                                if (next.has(n.id)) next.delete(n.id);
                                else next.add(n.id);
                                st.select(next);
                              } else st.select(new Set([n.id]));
                            }}
                          >
                            {warnings.has(n.id) ? '⚠ ' : ''}
                            {n.label || n.type}
                          </button>
                          {edit && (
                            <button aria-label={t('ws.menu.delete')} onClick={() => change(deleteBlocks(sheet, new Set([n.id])))}>
                              🗑
                            </button>
                          )}
                        </div>
                      )),
                      title,
                    ),
                  )}
                </div>
              )}
            </aside>
          </div>
        </>
      )}
      {menu && menuNode && edit && (
        <div className="ws-menu-backdrop" onPointerDown={() => setMenu(null)} onContextMenu={(e) => e.preventDefault()}>
          <div className="ws-menu" role="menu" style={{ left: menu.at.x, top: menu.at.y }} onPointerDown={(e) => e.stopPropagation()}>
            {menuSet.size === 1 && (
              <button
                role="menuitem"
                onClick={() => {
                  setSettingsOf(menu.id);
                  setMenu(null);
                }}
              >
                {t('ws.menu.settings')}
              </button>
            )}
            <button
              role="menuitem"
              onClick={() => {
                change(toggleDisabled(sheet, menuSet));
                setMenu(null);
              }}
            >
              {t(anyDisabled ? 'ws.menu.enable' : 'ws.menu.disable')}
            </button>
            <button
              role="menuitem"
              onClick={() => {
                change(deleteBlocks(sheet, menuSet), new Set());
                setMenu(null);
              }}
            >
              {menuSet.size > 1 ? t('ws.menu.deleteMany', menuSet.size) : t('ws.menu.delete')}
            </button>
          </div>
        </div>
      )}
      {settingsNode && (
        <BlockSettings
          node={settingsNode}
          sheet={sheet}
          warnings={(warnings.get(settingsNode.id) ?? []).map((w) => warnTexts[w])}
          tagName={tagName}
          onCancel={() => setSettingsOf(null)}
          onOk={(n) => {
            change(replaceNode(sheet, n));
            setSettingsOf(null);
          }}
        />
      )}
      {confirmNode}
    </>
  );

  if (host.kind === 'route')
    return (
      <div className="ws-route" data-testid="logic-designer" data-host="route" data-edit={edit}>
        {content}
      </div>
    );
  return (
    <div className="ws-backdrop">
      <div className="ws-window" role="dialog" aria-label={host.title} data-testid="logic-designer" data-host="window" data-edit={edit} style={frame}>
        <div className="ws-titlebar" onPointerDown={(e) => dragWin(e, 'move')} onDoubleClick={() => setWin((w) => ({ ...w, max: !w.max }))}>
          <span>
            {host.title}
            {page ? ` — ${page.name}` : ''}
            {!edit && <span className="ws-muted"> ({t('ws.readOnly')})</span>}
          </span>
          <span>
            <button className="dialog-close" aria-label={t(win.max ? 'ws.restore' : 'ws.maximise')} onClick={() => setWin((w) => ({ ...w, max: !w.max }))}>
              {win.max ? '❐' : '□'}
            </button>
            <button className="dialog-close" aria-label={t('shell.close')} onClick={host.close}>
              ×
            </button>
          </span>
        </div>
        {content}
        {!win.max && <div className="ws-resize" onPointerDown={(e) => dragWin(e, 'size')} />}
      </div>
    </div>
  );
}
