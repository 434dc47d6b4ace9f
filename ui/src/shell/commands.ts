// The menu command dispatcher of the application window.
import { shutdownRequest } from '../api/projects';
import { invoke, invokeQuiet, isDesktop } from '../bridge';
import { useAuthStore } from '../auth/authStore';
import { PAGE_VERSION } from '../live/health';
import { clearToasts, showToast } from '../live/toast';
import { t } from '../messages';
import { deletePage, deleteQuestion } from '../pages/pageList';
import { saveProject } from '../project/projectIO';
import type { RecentProject } from '../project/projectFile';
import { openProjectHere, openProjectInNewWindow, saveProjectAs } from '../project/projectCommands';
import { useProjectStore } from '../project/projectStore';
import { editAction, editFeedback, useEditorStore } from '../views/graphic/editorStore';
import { usePaletteShown } from '../views/graphic/paletteShown';
import { openExternal } from '../frame/external';
import { DIALOG_TITLES, ROUTE_COMMANDS } from './menu';
import { closeAllBut } from './pageClose';
import { routeHash, type View } from './routes';
import { go, useShellStore } from './shellStore';
import { checkForUpdate, downloadFromMenu, useUpdateStore } from '../frame/update';
import { earlierVersions, installerAddress } from '../frame/versions';

export interface CommandContext {
  edit: boolean;
  view: View;
  confirm: (title: string, message: string, buttons: string[]) => Promise<string | null>;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function saveWithToast(): Promise<boolean> {
  try {
    await saveProject();
    showToast({ type: 'success', message: t('cmd.saved') });
    return true;
  } catch (e) {
    showToast({ type: 'error', message: t('cmd.saveFailed', errorText(e)) });
    return false;
  }
}

export async function exitApplication(confirm: CommandContext['confirm']): Promise<void> {
  const exit = t('cmd.exit.ok');
  const ok = await confirm(t('cmd.exit.title'), t('cmd.exit.question'), [exit, t('cmd.cancel')]);
  if (ok !== exit) return;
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
    showToast({ type: 'warning', message: t('cmd.backup.needProject') });
    return;
  }
  const fullCaption = t('cmd.backup.full');
  const basicCaption = t('cmd.backup.basic');
  const kind = await confirm(t('cmd.backup.title'), t('cmd.backup.question'), [fullCaption, basicCaption, t('cmd.cancel')]);
  if (kind !== fullCaption && kind !== basicCaption) return;
  const full = kind === fullCaption;
  showToast({ message: full ? t('cmd.backup.preparingFull') : t('cmd.backup.preparing') });
  try {
    const r = await invoke<unknown>('backup_project', p.path, p.name, full);
    const file = typeof r === 'string' ? r : null;
    if (!file) return; // cancelled
    showToast({ type: 'success', message: t('cmd.backup.done', file) });
    invokeQuiet('open_external_folder', folderOf(file));
  } catch (e) {
    showToast({ type: 'error', message: t('cmd.backup.failed', errorText(e)) });
  }
}

/** The installer of an earlier version: the nearer one is offered first, then the other. */
export async function offerEarlierVersion(confirm: CommandContext['confirm']): Promise<void> {
  if (!isDesktop()) {
    showToast({ type: 'warning', message: t('cmd.desktopOnly') });
    return;
  }
  const current = await invoke<unknown>('get_app_version').then(
    (v) => (typeof v === 'string' && v ? v : PAGE_VERSION),
    () => PAGE_VERSION,
  );
  const versions = earlierVersions(current);
  if (versions.length === 0) {
    showToast({ message: t('cmd.downgrade.none') });
    return;
  }
  const yes = t('cmd.yes');
  for (const v of versions) {
    const b = await confirm(t('cmd.downgrade.title'), t('cmd.downgrade.question', current.replace(/^v/, ''), v), [yes, t('cmd.no')]);
    if (b === null) return;
    if (b !== yes) continue;
    showToast({ message: t('cmd.downgrade.start', v) });
    await openExternal(installerAddress(v)).catch((e) => showToast({ type: 'error', message: errorText(e) }));
    return;
  }
}


async function closeActivePage(confirm: CommandContext['confirm']): Promise<void> {
  const s = useProjectStore.getState();
  const id = s.activePageId;
  if (!id) {
    showToast({ message: t('cmd.closeAll.none') });
    return;
  }
  const del = t('cmd.delete');
  if ((await confirm(t('cmd.close.title'), deleteQuestion(s.pages, id), [del, t('cmd.cancel')])) !== del) return;
  const now = useProjectStore.getState();
  const r = deletePage({ pages: now.pages, activePageId: now.activePageId, startupPageId: now.startupPageId }, id);
  useEditorStore.getState().changePages(r.pages, false, { activePageId: r.activePageId, startupPageId: r.startupPageId });
}

async function closeOtherPages(confirm: CommandContext['confirm']): Promise<void> {
  const s = useProjectStore.getState();
  if (!closeAllBut(s)) {
    showToast({ message: t('cmd.closeAll.none') });
    return;
  }
  const ok = t('cmd.ok');
  if ((await confirm(t('cmd.closeAll.title'), t('cmd.closeAll.question'), [ok, t('cmd.cancel')])) !== ok) return;
  const r = closeAllBut(useProjectStore.getState());
  if (!r) return;
  useEditorStore.getState().changePages(r.pages, false, { activePageId: r.activePageId, startupPageId: r.startupPageId });
  showToast({ type: 'success', message: t('cmd.closeAll.done') });
}

function zoom(how: 'in' | 'out' | 'reset'): void {
  const z = useEditorStore.getState().zoomBy(how);
  showToast({ message: t('cmd.zoom.level', z), duration: 1500 });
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
      invoke('open_new_project_window', recent.id).catch((e) => showToast({ type: 'error', message: t('cmd.newWindowFailed', errorText(e)) }));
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
      if (!isDesktop()) {
        showToast({ type: 'warning', message: t('cmd.desktopOnly') });
        return;
      }
      showToast({ message: t('cmd.remote.preparing') });
      invoke('launch_remote_support').catch((e) => showToast({ type: 'error', message: t('cmd.remote.failed', errorText(e)) }));
      return;
    case 'help_check_update':
      await checkForUpdate(true);
      return;
    case 'update_info': {
      const check = useUpdateStore.getState().check;
      if (check) useUpdateStore.getState().openPrompt(check);
      return;
    }
    case 'do_update':
      await downloadFromMenu();
      return;
    case 'dismiss_update':
      useUpdateStore.getState().dismiss();
      return;
    case 'help_downgrade':
      await offerEarlierVersion(c.confirm);
      return;
    case 'help_backup':
      await backupProject(c.confirm);
      return;
    case 'view_zoom_in':
      zoom('in');
      return;
    case 'view_zoom_out':
      zoom('out');
      return;
    case 'view_reset':
      zoom('reset');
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
    case 'file_close':
      await closeActivePage(c.confirm);
      return;
    case 'file_close_all':
      await closeOtherPages(c.confirm);
      return;
    case 'file_clear_recent_projects':
      localStorage.removeItem('scada_recent_projects');
      showToast({ type: 'success', message: t('cmd.recentCleared') });
      return;
    case 'file_logout':
      await useAuthStore.getState().signOut();
      return;
    case 'file_exit':
      await exitApplication(c.confirm);
      return;
    case 'edit_undo': {
      // An editor on screen with an undo of its own (the wire sheet) takes the event; else the page editor undoes.
      const ev = new CustomEvent('scada-edit-action', { detail: { action: 'undo' }, cancelable: true });
      if (window.dispatchEvent(ev)) editFeedback(editAction('undo'));
      return;
    }
    case 'edit_cut':
    case 'edit_copy':
    case 'edit_paste':
    case 'edit_delete': {
      // The editor on screen takes the event; nobody taking it means no page is being edited.
      const ev = new CustomEvent('scada-edit-action', { detail: { action: id.slice(5) }, cancelable: true });
      if (window.dispatchEvent(ev)) editFeedback('no-page');
      return;
    }
    case 'tools_toolbox': {
      await usePaletteShown.getState().toggle();
      showToast({ message: t(usePaletteShown.getState().shown ? 'graphic.palette.shown' : 'graphic.palette.hidden') });
      return;
    }
    case 'toggle_devtools':
      invokeQuiet('toggle_devtools');
      return;
    case 'alarm_history':
      clearToasts();
      shell.openDialog(id);
      return;
    case 'tools_logic_designer':
      if (useProjectStore.getState().pages.every((p) => p.isFolder)) {
        showToast({ type: 'warning', message: t('cmd.logic.noPage') });
        return;
      }
      shell.openDialog(id);
      return;
    default:
      if (id in DIALOG_TITLES || id.startsWith('file_') || id.startsWith('help_') || id.startsWith('tools_') || id.startsWith('edit_') || id.startsWith('view_'))
        shell.openDialog(id);
  }
}
