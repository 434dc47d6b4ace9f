// The editor's project commands: open a project file in this window or in a
// new one, save as, and create a project. They need the desktop program.
import { cleanHistory, configureProject } from '../api/projects';
import { invoke, isDesktop } from '../bridge';
import { useAuthStore, type ProjectRef } from '../auth/authStore';
import { showToast } from '../live/toast';
import { openProjectFile, projectFileText, DEFAULT_PAGE } from './projectFile';
import { writeFile } from './projectIO';
import { useProjectStore } from './projectStore';

const ONLY_DESKTOP = '프로젝트 폴더 열기는 전용 앱(Ombrel)에서만 지원됩니다.';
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
  if (!isDesktop()) return showToast({ type: 'warning', message: ONLY_DESKTOP });
  try {
    const current = useProjectStore.getState().project;
    const r = await invoke<{ canceled?: boolean; filePath?: string; content?: string }>('open_file', {
      title: '프로젝트 열기 (.proj)',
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
    showToast({ type: 'error', message: `프로젝트 열기 실패: ${message(e)}` });
  }
}

export async function openProjectInNewWindow(): Promise<void> {
  if (!isDesktop()) return showToast({ type: 'warning', message: ONLY_DESKTOP });
  try {
    const r = await invoke<{ canceled?: boolean; filePath?: string }>('open_file', { title: '새 창으로 열 프로젝트 선택 (.proj)', filters: PROJ_FILTER });
    if (!r || r.canceled || !r.filePath) return;
    await invoke('open_new_project_window', splitFile(r.filePath).base);
  } catch (e) {
    showToast({ type: 'error', message: `새 창으로 프로젝트 열기 실패: ${message(e)}` });
  }
}

export async function saveProjectAs(): Promise<void> {
  if (!isDesktop()) return showToast({ type: 'warning', message: ONLY_DESKTOP });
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
    showToast({ type: 'success', message: '프로젝트가 다른 이름으로 저장되었습니다.' });
  } catch (e) {
    showToast({ type: 'error', message: `프로젝트 저장 실패: ${message(e)}` });
  }
}

export async function createProject(name: string): Promise<void> {
  const trimmed = name.trim();
  if (!trimmed) return;
  if (!isDesktop()) return showToast({ type: 'warning', message: ONLY_DESKTOP });
  try {
    const r = await invoke<{ success?: boolean; path?: string; error?: string }>('create_project_folder', trimmed);
    if (!r?.path) throw new Error(r?.error ?? '알 수 없는 오류');
    const project: ProjectRef = { id: trimmed, name: trimmed, path: r.path };
    const text = JSON.stringify(
      { name: trimmed, pages: [{ ...DEFAULT_PAGE }], activePageId: DEFAULT_PAGE.id, exportedAt: new Date().toISOString() },
      null,
      2,
    );
    await writeFile(project, `${trimmed}.proj`, text);
    useAuthStore.getState().setProject(project);
    showToast({ type: 'success', message: `프로젝트 '${trimmed}'가 생성되었습니다.` });
    await configureProject(r.path).catch(() => undefined);
    location.reload();
  } catch (e) {
    showToast({ type: 'error', message: `프로젝트 생성 실패: ${message(e)}` });
  }
}
