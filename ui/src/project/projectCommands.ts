// The editor's project commands: open a project file in this window or in a
// new one, save as, create a project (these need the desktop program),
// switch the project, and switch to monitoring.
import { cleanHistory, configureProject } from '../api/projects';
import { invoke, isDesktop } from '../bridge';
import { useAuthStore, type ProjectRef } from '../auth/authStore';
import { openViewerWindow } from '../auth/handover';
import { showToast } from '../live/toast';
import { t } from '../messages';
import { openProjectFile, projectFileText, DEFAULT_PAGE } from './projectFile';
import { saveProject, writeFile } from './projectIO';
import { useProjectStore } from './projectStore';

const PROJ_FILTER = [{ name: 'Ombrel Project', extensions: ['proj'] }];

function message(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

function parentOf(path: string | undefined): string | undefined {
  if (!path) return undefined;
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return i > 0 ? path.slice(0, i) : undefined;
}

function splitFile(filePath: string): { dir: string; base: string } {
  const i = Math.max(filePath.lastIndexOf('/'), filePath.lastIndexOf('\\'));
  return { dir: filePath.slice(0, i), base: filePath.slice(i + 1).replace(/\.proj$/i, '') };
}

/** Opens a ".proj" file in this window. */
export async function openProjectHere(): Promise<void> {
  if (!isDesktop()) return showToast({ type: 'warning', message: t('project.folder.onlyDesktop') });
  try {
    const current = useProjectStore.getState().project;
    const r = await invoke<{ canceled?: boolean; filePath?: string; content?: string }>('open_file', {
      title: t('project.open.title'),
      defaultPath: parentOf(current?.path),
      filters: PROJ_FILTER,
    });
    if (!r || r.canceled || !r.filePath) return;
    const opened = openProjectFile(r.content ?? '');
    if (!opened.ok) return showToast({ type: 'error', message: opened.error });
    if (opened.warning) showToast({ type: 'warning', message: opened.warning });
    if (opened.notice) showToast({ type: 'info', message: opened.notice });
    const { dir, base } = splitFile(r.filePath);
    const project: ProjectRef = { id: base, name: base, path: dir };
    await writeFile(project, 'pages.spg', JSON.stringify(opened.pages));
    if (opened.activePageId)
      await writeFile(project, 'state.sst', JSON.stringify({ activePageId: opened.activePageId, startupPageId: opened.startupPageId ?? null }));
    useAuthStore.getState().setProject(project);
    await configureProject(dir).catch(() => undefined);
    location.reload();
  } catch (e) {
    showToast({ type: 'error', message: t('project.open.failed', message(e)) });
  }
}

export async function openProjectInNewWindow(): Promise<void> {
  if (!isDesktop()) return showToast({ type: 'warning', message: t('project.folder.onlyDesktop') });
  try {
    const r = await invoke<{ canceled?: boolean; filePath?: string }>('open_file', { title: t('project.openNewWindow.title'), filters: PROJ_FILTER });
    if (!r || r.canceled || !r.filePath) return;
    await invoke('open_new_project_window', splitFile(r.filePath).base);
  } catch (e) {
    showToast({ type: 'error', message: t('project.openNewWindow.failed', message(e)) });
  }
}

export async function saveProjectAs(): Promise<void> {
  if (!isDesktop()) return showToast({ type: 'warning', message: t('project.folder.onlyDesktop') });
  const s = useProjectStore.getState();
  const p = s.project;
  try {
    const text = projectFileText({ name: p?.name ?? 'Untitled', pages: s.pages, activePageId: s.activePageId, startupPageId: s.startupPageId, now: new Date() }, false);
    const r = await invoke<{ canceled?: boolean; newProjName?: string; newDirPath?: string }>('save_project_as_folder', p?.path, text, p?.name);
    if (!r || r.canceled || !r.newDirPath || !r.newProjName) return;
    const next: ProjectRef = { id: r.newProjName, name: r.newProjName, path: r.newDirPath };
    useAuthStore.getState().setProject(next);
    await cleanHistory(r.newDirPath).catch(() => undefined);
    await configureProject(r.newDirPath).catch(() => undefined);
    showToast({ type: 'success', message: t('project.saveAs.done') });
  } catch (e) {
    showToast({ type: 'error', message: t('project.saveAs.failed', message(e)) });
  }
}

export async function createProject(name: string): Promise<void> {
  const trimmed = name.trim();
  if (!trimmed) return;
  if (!isDesktop()) return showToast({ type: 'warning', message: t('project.folder.onlyDesktop') });
  try {
    const r = await invoke<{ success?: boolean; path?: string; error?: string }>('create_project_folder', trimmed);
    if (!r?.path) throw new Error(r?.error ?? t('project.unknownError'));
    const project: ProjectRef = { id: trimmed, name: trimmed, path: r.path };
    const text = JSON.stringify(
      { name: trimmed, pages: [{ ...DEFAULT_PAGE }], activePageId: DEFAULT_PAGE.id, exportedAt: new Date().toISOString() },
      null,
      2,
    );
    await writeFile(project, `${trimmed}.proj`, text);
    useAuthStore.getState().setProject(project);
    showToast({ type: 'success', message: t('project.created', trimmed) });
    await configureProject(r.path).catch(() => undefined);
    location.reload();
  } catch (e) {
    showToast({ type: 'error', message: t('project.create.failed', message(e)) });
  }
}

/**
 * Switching the project: after the confirmation the current work is saved,
 * the session ends and the window returns to the sign-in screen, where
 * another project is chosen.
 */
export async function switchProject(confirm: (title: string, message: string, buttons: string[]) => Promise<string | null>): Promise<void> {
  const yes = t('project.switch.ok');
  if ((await confirm(t('project.switch.title'), t('project.switch.confirm'), [yes, t('project.cancel')])) !== yes) return;
  if (useProjectStore.getState().dirty) await saveProject().catch(() => undefined);
  useAuthStore.getState().setProject(null);
  await useAuthStore.getState().signOut();
}

/**
 * Switching to monitoring: the project and its pages, opened on the active
 * page, go to a viewer window in the desktop program (which signs in by
 * itself) unless this window already monitors; a browser monitors in the
 * same window. `go` moves this window to a route.
 */
export async function switchToMonitoring(go: (hash: string) => void, viewer: boolean): Promise<void> {
  const s = useProjectStore.getState();
  const project = useAuthStore.getState().project ?? s.project;
  const projectJson = JSON.stringify({ ...(project ?? {}), pages: s.pages, overrideActivePageId: s.activePageId ?? undefined });
  if (isDesktop()) {
    const monitoring =
      location.hash.startsWith('#/monitor/') || sessionStorage.getItem('scada_mode') === 'monitoring' || localStorage.getItem('scada_operation_mode') === 'true';
    if (monitoring && !viewer) return go('#/monitor/graphic');
    await openViewerWindow(projectJson);
    return;
  }
  sessionStorage.setItem('scada_mode', 'monitoring');
  sessionStorage.setItem('monitor_project', projectJson);
  go('#/monitor/graphic');
}
