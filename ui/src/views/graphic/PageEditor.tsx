// The page editor: palette, toolbar, the canvas in edit mode, the settings of
// the selected component, and the editor's keys.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useT, type MessageKey } from '../../messages';
import { PALETTE } from '../../components/catalog';
import { PageCanvas } from '../../canvas/PageCanvas';
import {
  align,
  arrayCopy,
  arrowStep,
  bringToFront,
  group,
  moveSelected,
  placeComponent,
  rotateSelected,
  sendToBack,
  toggleLock,
  ungroup,
  type Alignment,
} from '../../pages/editOps';
import { systemIds, type Page, type PageComponent } from '../../pages/model';
import { editTargetId, shownComponents } from '../../pages/prefix';
import { requestCommand } from '../../frame/shellStore';
import { useThemeStore } from '../../frame/theme';
import { zoomKey } from '../../frame/zoom';
import { ComponentSettings } from './ComponentSettings';
import { editAction, editFeedback, useEditorStore, type EditAction } from './editorStore';
import { ZoomBox } from './GraphicView';
import { PageSettings } from './PageSettings';
import { Palette } from './Palette';
import { usePaletteShown } from './paletteShown';
import { useAuthStore } from '../../auth/authStore';
import { useProjectStore } from '../../project/projectStore';

const ALIGN: Array<[Alignment, MessageKey]> = [
  ['left', 'graphic.align.left'],
  ['hcenter', 'graphic.align.hcenter'],
  ['right', 'graphic.align.right'],
  ['top', 'graphic.align.top'],
  ['vcenter', 'graphic.align.vcenter'],
  ['bottom', 'graphic.align.bottom'],
];

const item = (type: string) => PALETTE.flatMap((g) => g.items).find((i) => i.type === type) ?? { type, caption: type };

const CTRL_KEYS: Readonly<Record<string, EditAction>> = { a: 'selectAll', c: 'copy', x: 'cut', v: 'paste', d: 'duplicate', y: 'redo' };

/** The edit operation of a key press, if any. */
function editKey(e: KeyboardEvent): EditAction | null {
  const ctrl = e.ctrlKey || e.metaKey;
  const k = e.key.toLowerCase();
  if (k === 'delete' || k === 'backspace') return 'delete';
  if (!ctrl) return null;
  if (k === 'z') return e.shiftKey ? 'redo' : 'undo';
  return CTRL_KEYS[k] ?? null;
}

function typing(e: KeyboardEvent): boolean {
  const t = e.target as HTMLElement | null;
  return !!t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable);
}

export function PageEditor(props: { page: Page; pages: Page[] }) {
  const t = useT();
  const { page, pages } = props;
  const selected = useEditorStore((s) => s.selected);
  const pending = useEditorStore((s) => s.pending);
  const dark = useThemeStore((s) => s.theme) === 'dark';
  const paletteShown = usePaletteShown((s) => s.shown);
  const user = useAuthStore((s) => s.user);
  useEffect(() => void usePaletteShown.getState().load(user), [user]);
  const targetId = editTargetId(page, pages);
  const components = useMemo(() => shownComponents(page, pages), [page, pages]);
  const ed = useEditorStore.getState;
  const change = useCallback((fn: (l: PageComponent[]) => PageComponent[], continuous = false) => ed().changeComponents(targetId, fn, continuous), [targetId, ed]);

  useEffect(() => ed().select(new Set()), [page.id, ed]);
  const pointerAt = useRef<{ x: number; y: number } | null>(null);

  const run = {
    del: () => editAction('delete'),
    copy: () => editAction('copy'),
    paste: (at: { x: number; y: number } | null) => editAction('paste', at),
    dup: () => editAction('duplicate'),
    array: (direction: 'horizontal' | 'vertical') => {
      const made = arrayCopy(components, ed().selected, { direction }, systemIds);
      change((l) => [...l, ...made]);
    },
    lock: () => {
      const r = toggleLock(components, ed().selected);
      change(() => r.components);
      ed().select(r.selected);
    },
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (typing(e) || document.querySelector('.dialog-backdrop')) return;
      const zoom = zoomKey(e);
      if (zoom) {
        ed().zoomBy(zoom);
        e.preventDefault();
        return;
      }
      const action = editKey(e);
      const sel = ed().selected;
      if (action) editAction(action, action === 'paste' ? pointerAt.current : null);
      else if (e.key.startsWith('Arrow') && sel.size > 0) {
        const step = arrowStep({ alt: e.altKey, shift: e.shiftKey });
        const dx = e.key === 'ArrowLeft' ? -step : e.key === 'ArrowRight' ? step : 0;
        const dy = e.key === 'ArrowUp' ? -step : e.key === 'ArrowDown' ? step : 0;
        change((l) => moveSelected(l, sel, dx, dy), true);
      } else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  // The menu's edit commands reach the canvas as "scada-edit-action"; taking
  // the event tells the menu that an editor acted on it.
  useEffect(() => {
    const onMenu = (e: Event) => {
      const action = (e as CustomEvent<{ action?: string }>).detail?.action;
      if (action !== 'cut' && action !== 'copy' && action !== 'paste' && action !== 'delete') return;
      e.preventDefault();
      editFeedback(editAction(action));
    };
    window.addEventListener('scada-edit-action', onMenu);
    return () => window.removeEventListener('scada-edit-action', onMenu);
  }, []);

  const one = selected.size === 1 ? components.find((c) => selected.has(c.id)) : undefined;
  const sel = () => ed().selected;
  return (
    <div className="page-editor">
      {paletteShown && <Palette />}
      <div className="editor-main">
        <div className="editor-toolbar" role="toolbar">
          <button onClick={() => ed().undo()}>{t('graphic.toolbar.undo')}</button>
          <button onClick={() => ed().redo()}>{t('graphic.toolbar.redo')}</button>
          <button onClick={run.copy}>{t('graphic.toolbar.copy')}</button>
          <button onClick={() => run.paste(null)}>{t('graphic.toolbar.paste')}</button>
          <button onClick={run.dup}>{t('graphic.duplicate')}</button>
          <button onClick={() => run.array('horizontal')}>{t('graphic.toolbar.arrayH')}</button>
          <button onClick={() => run.array('vertical')}>{t('graphic.toolbar.arrayV')}</button>
          <button onClick={run.del}>{t('cmd.delete')}</button>
          <button onClick={() => change((l) => rotateSelected(l, sel()))}>{t('graphic.toolbar.rotate')}</button>
          <button onClick={() => change((l) => bringToFront(l, sel()))}>{t('graphic.toolbar.front')}</button>
          <button onClick={() => change((l) => sendToBack(l, sel()))}>{t('graphic.toolbar.back')}</button>
          <button onClick={run.lock}>{t('graphic.toolbar.lock')}</button>
          <button onClick={() => change((l) => group(l, sel(), systemIds))}>{t('graphic.toolbar.group')}</button>
          <button onClick={() => change((l) => ungroup(l, sel()))}>{t('graphic.toolbar.ungroup')}</button>
          {ALIGN.map(([how, caption]) => (
            <button key={how} data-align={how} onClick={() => change((l) => align(l, sel(), how))}>
              {t(caption)}
            </button>
          ))}
          <button onClick={() => requestCommand('file_save')}>{t('components.settings.save')}</button>
        </div>
        <ZoomBox>
        <PageCanvas
          page={page}
          pages={pages}
          dark={dark}
          monitoring={false}
          edit={{
            selected,
            onSelect: (ids) => ed().select(ids),
            onChange: (list, continuous) => change(() => list, continuous),
            onCanvasClick: (at) => {
              const p = ed().pending;
              if (p) {
                const c = placeComponent(p, at, components, systemIds);
                change((l) => [...l, c]);
                ed().setPending(null);
                ed().select(new Set([c.id]));
              } else ed().select(new Set());
            },
            onPointer: (at) => {
              pointerAt.current = at;
            },
            onDropItem: (type, at) => {
              const c = placeComponent(item(type), at, components, systemIds);
              change((l) => [...l, c]);
              ed().select(new Set([c.id]));
            },
          }}
        />
        </ZoomBox>
        {pending && <p className="editor-hint">{t('graphic.placeHint', pending.caption)}</p>}
      </div>
      <aside className="editor-side">
        {one ? (
          <ComponentSettings key={one.id} component={one} all={components} onSave={(c) => change((l) => l.map((x) => (x.id === c.id ? c : x)))} />
        ) : selected.size > 1 ? (
          <p className="editor-hint">{t('graphic.selectedCount', selected.size)}</p>
        ) : (
          <PageSettings
            page={page}
            pages={pages}
            onSave={(canvasSettings) => ed().changePages(useProjectStore.getState().pages.map((p) => (p.id === page.id ? { ...p, canvasSettings } : p)))}
          />
        )}
      </aside>
    </div>
  );
}
