// The menu command dispatcher of the application window.
import { shutdownRequest } from '../api/projects';
import { invoke, invokeQuiet, isDesktop } from '../bridge';
import { useAuthStore } from '../auth/authStore';
import { clearToasts, showToast } from '../live/toast';
import { saveProject } from '../project/projectIO';
import type { RecentProject } from '../project/projectFile';
import { openProjectHere, openProjectInNewWindow, saveProjectAs } from '../project/projectCommands';
import { useProjectStore } from '../project/projectStore';
import { DIALOG_TITLES, ROUTE_COMMANDS } from './menu';
import { routeHash, type View } from './routes';
import { go, useShellStore } from './shellStore';

export interface CommandContext {
  edit: boolean;
  view: View;
  confirm: (title: string, message: string, buttons: string[]) => Promise<string | null>;
}

const DESKTOP_ONLY = '이 환경에서는 지원되지 않습니다.';

export async function saveWithToast(): Promise<boolean> {
  try {
    await saveProject();
    showToast({ type: 'success', message: '프로젝트가 저장되었습니다.' });
    return true;
  } catch (e) {
    showToast({ type: 'error', message: `저장 실패: ${e instanceof Error ? e.message : String(e)}` });
    return false;
  }
}

export async function exitApplication(confirm: CommandContext['confirm']): Promise<void> {
  const ok = await confirm('프로그램 종료', '모든 실행 중인 프로세스가 종료됩니다. 정말 종료하시겠습니까?', ['종료', '취소']);
  if (ok !== '종료') return;
  await saveProject().catch(() => undefined);
  await shutdownRequest();
  invoke('app_close_confirmed').catch(() => invokeQuiet('force_close_app'));
  setTimeout(() => invoke('force_close_app').catch(() => invokeQuiet('close_window')), 3000);
}

export function readRecent(): RecentProject[] {
  try {
    const v = JSON.parse(localStorage.getItem('scada_recent_projects') ?? '[]') as unknown;
    return Array.isArray(v) ? (v as RecentProject[]) : [];
  } catch {
    return [];
  }
}

function folderOf(file: string): string {
  const i = Math.max(file.lastIndexOf('/'), file.lastIndexOf('\\'));
  return i > 0 ? file.slice(0, i) : file;
}

export async function backupProject(confirm: CommandContext['confirm']): Promise<void> {
  const p = useProjectStore.getState().project;
  if (!p?.path) {
    showToast({ type: 'warning', message: '먼저 프로젝트를 열거나 생성해주세요.' });
    return;
  }
  const kind = await confirm('프로젝트 백업', '백업 종류를 선택해주세요.', ['전체 백업', '기본 백업', '취소']);
  if (kind !== '전체 백업' && kind !== '기본 백업') return;
  const full = kind === '전체 백업';
  showToast({ message: full ? '전체 백업(DB 포함)을 준비 중입니다...' : '프로젝트 백업을 준비 중입니다...' });
  try {
    const r = await invoke<unknown>('backup_project', p.path, p.name, full);
    const file = typeof r === 'string' ? r : null;
    if (!file) return; // cancelled
    showToast({ type: 'success', message: `백업 완료: ${file}` });
    invokeQuiet('open_external_folder', folderOf(file));
  } catch (e) {
    showToast({ type: 'error', message: `백업 실패: ${e instanceof Error ? e.message : String(e)}` });
  }
}

export async function runCommand(id: string, c: CommandContext): Promise<void> {
  const shell = useShellStore.getState();
  if (id in ROUTE_COMMANDS) {
    go(routeHash({ edit: c.edit, view: ROUTE_COMMANDS[id] as View }));
    return;
  }
  if (id.startsWith('file_recent_project:') || id.startsWith('file_open_new_window:')) {
    const target = id.slice(id.indexOf(':') + 1);
    const recent = readRecent().find((r) => r.id === target);
    if (!recent) return;
    if (id.startsWith('file_open_new_window:')) {
      invoke('open_new_project_window', recent.id).catch((e) => showToast({ type: 'error', message: `새 창으로 프로젝트 열기 실패: ${String(e)}` }));
      return;
    }
    useAuthStore.getState().setProject({ id: recent.id, name: recent.name, path: recent.path, nameKey: recent.nameKey });
    go('#/monitor/graphic');
    location.reload();
    return;
  }
  switch (id) {
    case 'file_recent_none':
      return;
    case 'help_remote_support':
      showToast({ message: '원격지원 프로그램을 준비 중입니다. 잠시만 기다려주세요...' });
      invoke('launch_remote_support').catch((e) => showToast({ type: 'error', message: `원격지원 프로그램 실행 실패: ${e instanceof Error ? e.message : String(e)}` }));
      return;
    case 'do_update':
      try {
        const r = await invoke<{ message?: string } | null>('download_update');
        showToast({ message: r?.message ?? '브라우저에서 업데이트 파일 다운로드가 시작됩니다. 다운로드 후 수동 설치해주세요.' });
      } catch (e) {
        showToast({ type: 'error', message: `업데이트 다운로드 실패: ${e instanceof Error ? e.message : String(e)}` });
      }
      return;
    case 'file_save':
    case 'file_save_all':
      await saveWithToast();
      return;
    case 'file_open_proj':
      await openProjectHere();
      return;
    case 'file_open_proj_new_window':
      await openProjectInNewWindow();
      return;
    case 'file_save_as':
      await saveProjectAs();
      return;
    case 'file_close': {
      const p = useProjectStore.getState();
      if (p.activePageId && window.confirm('현재 페이지를 삭제하시겠습니까?')) p.removePage(p.activePageId);
      return;
    }
    case 'file_close_all': {
      const p = useProjectStore.getState();
      if (p.pages.length <= 1) {
        showToast({ message: '닫을 페이지가 없습니다.' });
        return;
      }
      if (!window.confirm('현재 페이지를 제외한 모든 페이지를 닫으시겠습니까?')) return;
      for (const page of p.pages) if (page.id !== p.activePageId) useProjectStore.getState().removePage(page.id);
      showToast({ type: 'success', message: '모든 페이지가 닫혔습니다.' });
      return;
    }
    case 'file_clear_recent_projects':
      localStorage.removeItem('scada_recent_projects');
      showToast({ type: 'success', message: '최근 프로젝트 목록이 지워졌습니다.' });
      return;
    case 'file_logout':
      await useAuthStore.getState().signOut();
      return;
    case 'file_exit':
      await exitApplication(c.confirm);
      return;
    case 'edit_cut':
    case 'edit_copy':
    case 'edit_paste':
    case 'edit_delete':
      window.dispatchEvent(new CustomEvent('scada-edit-action', { detail: { action: id.slice(5) } }));
      return;
    case 'toggle_devtools':
      invokeQuiet('toggle_devtools');
      return;
    case 'alarm_history':
      clearToasts();
      shell.openDialog(id);
      return;
    case 'help_downgrade':
      if (!isDesktop()) showToast({ type: 'warning', message: DESKTOP_ONLY });
      else shell.openDialog(id);
      return;
    case 'help_backup':
      await backupProject(c.confirm);
      return;
    case 'dismiss_update':
      return;
    default:
      if (id in DIALOG_TITLES || id.startsWith('file_') || id.startsWith('help_') || id.startsWith('tools_') || id.startsWith('edit_') || id.startsWith('view_') || id === 'do_update')
        shell.openDialog(id);
  }
}
