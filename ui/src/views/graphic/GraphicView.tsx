// The page view: the project's page list and the active page, drawn live in
// monitoring or edited in the editor.
import { Suspense, lazy, useEffect, useState, type ReactNode } from 'react';
import './graphic.css';
import { ControlDialogs } from '../../canvas/ControlDialogs';
import { PageCanvas } from '../../canvas/PageCanvas';
import { showToast } from '../../live/toast';
import { useT } from '../../messages';
import { componentsOf, systemIds, type Page, type PageComponent } from '../../pages/model';
import { deletePage, deleteQuestion, dropPage, duplicatePage, movePage } from '../../pages/pageList';
import { useProjectStore } from '../../project/projectStore';
import { go, useShellStore } from '../../frame/shellStore';
import { useThemeStore } from '../../frame/theme';
import { useEditorStore } from './editorStore';
import { PageEditor } from './PageEditor';
import { takeoverOf } from '../dashboards/dashboardLogic';
import { viewModeHash, viewModeOf, type ViewMode } from '../logic/viewMode';

const TakeoverPage = lazy(() => import('../dashboards/DashboardPage').then((m) => ({ default: m.TakeoverPage })));
const WiresheetView = lazy(() => import('../logic/LogicDesigner').then((m) => ({ default: m.WiresheetView })));

function visit(id: string) {
  useProjectStore.getState().setActivePage(id);
  useShellStore.getState().visitPage(id);
}

function PageList(props: { edit: boolean }) {
  const t = useT();
  const pages = useProjectStore((s) => s.pages);
  const active = useProjectStore((s) => s.activePageId);
  const loading = useProjectStore((s) => s.loading);
  const loaded = useProjectStore((s) => s.loaded);
  const [dragId, setDragId] = useState<string | null>(null);
  const list = () => {
    const s = useProjectStore.getState();
    return { pages: s.pages, activePageId: s.activePageId, startupPageId: s.startupPageId };
  };
  const ed = useEditorStore.getState;
  return (
    <div className="page-list-column">
    <aside className="page-list" data-testid="page-list" data-loaded={loaded && !loading}>
      {pages.map((p) => (
        <button
          key={p.id}
          className={`${p.id === active ? 'active' : ''} ${p.isFolder ? 'folder' : ''}`}
          data-page-id={p.id}
          data-icon={p.isFolder ? 'Folder' : typeof p.icon === 'string' ? p.icon : 'LayoutTemplate'}
          draggable={props.edit}
          onDragStart={() => setDragId(p.id)}
          onDragOver={(e) => props.edit && e.preventDefault()}
          onDrop={() => dragId && ed().changePages(dropPage(list().pages, dragId, p.id))}
          onClick={() => !p.isFolder && visit(p.id)}
          style={{ paddingLeft: p.parentId ? 22 : undefined }}
        >
          {p.name}
        </button>
      ))}
    </aside>
      {props.edit && active && (
        <div className="page-ops">
          <button
            onClick={() => {
              const r = duplicatePage(list(), active, systemIds);
              if (!r) return;
              ed().changePages(r.state.pages, false, { activePageId: r.state.activePageId });
              showToast({ type: 'success', message: r.toast });
            }}
          >
            {t('graphic.duplicate')}
          </button>
          <button
            onClick={() => {
              if (!window.confirm(deleteQuestion(list().pages, active))) return;
              const r = deletePage(list(), active);
              ed().changePages(r.pages, false, { activePageId: r.activePageId, startupPageId: r.startupPageId });
            }}
          >
            {t('cmd.delete')}
          </button>
          <button aria-label={t('exhibit.up')} onClick={() => ed().changePages(movePage(list().pages, active, -1))}>
            ▲
          </button>
          <button aria-label={t('exhibit.down')} onClick={() => ed().changePages(movePage(list().pages, active, 1))}>
            ▼
          </button>
        </div>
      )}
    </div>
  );
}

export function GraphicView(props: { edit: boolean }) {
  const pages = useProjectStore((s) => s.pages);
  const active = useProjectStore((s) => s.activePageId);
  const loading = useProjectStore((s) => s.loading);
  const project = useProjectStore((s) => s.project);
  const page = pages.find((p) => p.id === active) ?? null;
  const takeover = takeoverOf(page);
  const hash = useShellStore((s) => s.hash);
  const mode: ViewMode = props.edit ? viewModeOf(hash) : 'page';
  // Undo and redo begin empty with every loaded project.
  useEffect(() => useEditorStore.getState().reset(), [project]);
  return (
    <div className="graphic-view">
      <PageList edit={props.edit} />
      <section className="page-area">
        {loading ? <p>…</p> : <PageHeader page={page} />}
        {props.edit && !loading && <ViewModeSwitch mode={mode} hash={hash} />}
        {mode === 'wiresheet' && !loading ? (
          // The page's logic sheet in place of the page: the designer of the tools menu's window, here in the graphic area.
          <Suspense fallback={null}>
            <WiresheetView />
          </Suspense>
        ) : page && !page.isFolder && (takeover ? (
          // A full-page dashboard or web page shows over the whole page area instead of the canvas.
          <Suspense fallback={null}>
            <div className="takeover-area">
              <TakeoverPage page={page} component={takeover} edit={props.edit} />
            </div>
          </Suspense>
        ) : props.edit ? <PageEditor page={page} pages={pages} /> : <MonitorPage page={page} pages={pages} />)}
      </section>
    </div>
  );
}

/** The editor's graphic area: the page, or the page's logic sheet. */
function ViewModeSwitch(props: { mode: ViewMode; hash: string }) {
  const t = useT();
  const item = (mode: ViewMode, key: 'graphic.mode.page' | 'graphic.mode.wiresheet') => (
    <button aria-pressed={props.mode === mode} data-mode={mode} onClick={() => props.mode !== mode && go(viewModeHash(props.hash, mode))}>
      {t(key)}
    </button>
  );
  return (
    <div className="view-mode" role="group" aria-label={t('graphic.mode')}>
      {item('page', 'graphic.mode.page')}
      {item('wiresheet', 'graphic.mode.wiresheet')}
    </div>
  );
}

/** The page name, or the text of the page's PageTitle component in its colour and size (at least 16). */
function PageHeader(props: { page: Page | null }) {
  const title = props.page ? componentsOf(props.page).find((c) => c.type === 'PageTitle') : undefined;
  const style = (title?.style ?? {}) as Record<string, unknown>;
  const text = title ? String(title.text || title.label || props.page?.name || '') : (props.page?.name ?? '');
  return (
    <h2
      data-testid="active-page"
      style={title ? { color: typeof style.textColor === 'string' ? style.textColor : undefined, fontSize: Math.max(16, Number(style.fontSize) || 16) } : undefined}
    >
      {text}
    </h2>
  );
}

/** The editor canvas at the window's zoom: the canvas fits a box of zoom % of the area, scrolled when larger. */
export function ZoomBox(props: { children: ReactNode }) {
  const zoom = useEditorStore((s) => s.zoom);
  return (
    <div data-testid="zoom-box" data-zoom={zoom} style={{ flex: 1, minHeight: 0, overflow: zoom > 100 ? 'auto' : 'hidden', display: 'flex' }}>
      <div style={{ flex: 'none', width: `${zoom}%`, height: `${zoom}%`, display: 'flex', flexDirection: 'column' }}>{props.children}</div>
    </div>
  );
}

function MonitorPage(props: { page: Page; pages: Page[] }) {
  const dark = useThemeStore((s) => s.theme) === 'dark';
  return (
    <>
      <PageCanvas
        page={props.page}
        pages={props.pages}
        dark={dark}
        monitoring
        clicks={{
          navigate: (id) => visit(id),
          openSchedule: () => go('#/monitor/schedule'),
          storeVal: (compId, value) => {
            const s = useProjectStore.getState();
            const target = s.pages.find((p) => p.id === props.page.id);
            const src = target?.canvasSettings && typeof target.canvasSettings === 'object' ? (target.canvasSettings as { sourcePageId?: string }).sourcePageId : undefined;
            const owner = src && s.pages.some((p) => p.id === src) ? src : props.page.id;
            s.replacePages(
              s.pages.map((p) => (p.id === owner ? { ...p, components: (p.components as PageComponent[] | undefined)?.map((c) => (c.id === compId ? { ...c, val: value } : c)) } : p)),
            );
          },
        }}
      />
      <ControlDialogs />
    </>
  );
}

export { NewPageForm } from './NewPageDialog';
