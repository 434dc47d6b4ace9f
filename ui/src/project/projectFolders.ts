// The project list of the sign-in screen and its commands: the folders the
// desktop program finds, new, opened, renamed, deleted and imported
// projects, and the selection. The list lives in local storage
// "scada_projects", the selection in "scada_last_project".
import { create } from 'zustand';
import { closeProject } from '../api/projects';
import { invoke } from '../bridge';
import { t } from '../messages';
import { PAGE_VERSION } from '../live/health';
import { addFolder, folderName, mergeProjectList, renameEntry, type ListedProject, type StoredProject } from './projectList';

const LIST_KEY = 'scada_projects';
const SELECTED_KEY = 'scada_last_project';

function stored(): StoredProject[] {
  try {
    const v = JSON.parse(localStorage.getItem(LIST_KEY) ?? '[]') as unknown;
    return Array.isArray(v) ? (v as StoredProject[]).filter((p) => p && typeof p.id === 'string' && typeof p.name === 'string') : [];
  } catch {
    return [];
  }
}

interface ProjectListStore {
  projects: StoredProject[];
  selectedId: string;
  /** Bumped by every command that changes the list, so a reading of the folders begun before it is not applied. */
  revision: number;
  select: (id: string) => void;
  replace: (projects: StoredProject[], selectedId?: string, fromDisk?: boolean) => void;
}

export const useProjectListStore = create<ProjectListStore>((set, get) => ({
  projects: stored(),
  selectedId: localStorage.getItem(SELECTED_KEY) ?? '',
  revision: 0,
  select: (id) => {
    localStorage.setItem(SELECTED_KEY, id);
    set({ selectedId: id });
  },
  replace: (projects, selectedId, fromDisk = false) => {
    localStorage.setItem(LIST_KEY, JSON.stringify(projects));
    const id = selectedId ?? get().selectedId;
    const kept = projects.some((p) => p.id === id) ? id : '';
    localStorage.setItem(SELECTED_KEY, kept);
    set({ projects, selectedId: kept, revision: fromDisk ? get().revision : get().revision + 1 });
  },
}));

/** Marks the list as being changed by a command, before its first wait, so no reading of the folders races it. */
function changing(): void {
  useProjectListStore.setState((s) => ({ revision: s.revision + 1 }));
}

function message(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : t('project.unknownError');
}

/** Reads the project folders again; a folder made by hand appears. Failures keep the list as it is. */
export async function refreshProjects(): Promise<void> {
  for (let tries = 0; tries < 3; tries++) {
    const revision = useProjectListStore.getState().revision;
    let listed: unknown;
    try {
      listed = await invoke<ListedProject[]>('get_projects_list');
    } catch {
      return; // the list stays
    }
    // A folder created, renamed or deleted meanwhile makes this reading stale: read again.
    if (useProjectListStore.getState().revision !== revision) continue;
    useProjectListStore.getState().replace(mergeProjectList(stored(), Array.isArray(listed) ? (listed as ListedProject[]) : [], PAGE_VERSION), undefined, true);
    return;
  }
}

/** Creates a project folder and selects it; the error text, or null. */
export async function createProjectEntry(name: string): Promise<string | null> {
  changing();
  const trimmed = name.trim();
  if (!trimmed) return t('project.create.failed', t('project.unknownError'));
  try {
    const r = await invoke<{ success?: boolean; path?: string; error?: string }>('create_project_folder', trimmed);
    if (!r?.success || !r.path) return t('project.create.failed', r?.error ?? t('project.unknownError'));
    const now = Date.now();
    const entry: StoredProject = { id: `p${now}`, name: trimmed, path: r.path, createdAt: now, version: PAGE_VERSION };
    const rest = useProjectListStore.getState().projects.filter((p) => p.path !== r.path);
    useProjectListStore.getState().replace([entry, ...rest], entry.id);
    return null;
  } catch (e) {
    return t('project.create.failed', message(e));
  }
}

/** Lets the user choose a project folder and selects it. */
export async function openProjectFolder(): Promise<string | null> {
  changing();
  try {
    // The desktop answers the chosen folder's path, or null when cancelled.
    const path = await invoke<string | null>('select_folder', t('project.openFolder.title'));
    if (typeof path !== 'string' || path === '') return null;
    const { list, id } = addFolder(useProjectListStore.getState().projects, path, Date.now(), PAGE_VERSION);
    useProjectListStore.getState().replace(list, id);
    return null;
  } catch (e) {
    return message(e);
  }
}

/** Releases the project on the server and deletes its folder; the error text, or null. */
export async function deleteProjectEntry(p: StoredProject): Promise<string | null> {
  changing();
  try {
    if (p.path) {
      await closeProject(p.path).catch(() => undefined);
      const r = await invoke<{ success?: boolean; error?: string }>('delete_project_folder', p.path);
      if (!r?.success) return t('project.delete.failed', r?.error ?? t('project.unknownError'));
    }
    useProjectListStore.getState().replace(useProjectListStore.getState().projects.filter((x) => x.id !== p.id));
    return null;
  } catch (e) {
    return t('project.delete.failed', message(e));
  }
}

/** Renames the project's folder; the error text, or null. */
export async function renameProjectEntry(p: StoredProject, newName: string): Promise<string | null> {
  changing();
  const name = newName.trim();
  if (!name || name === p.name) return null;
  try {
    if (p.path) await closeProject(p.path).catch(() => undefined);
    const oldName = p.path ? folderName(p.path) : p.name;
    const r = await invoke<{ success?: boolean; message?: string; newPath?: string }>('rename_project_folder', oldName, name, p.path);
    if (!r?.success) return t('project.rename.failed', r?.message || t('project.unknownError'));
    useProjectListStore.getState().replace(renameEntry(useProjectListStore.getState().projects, p.id, name, r.newPath));
    return null;
  } catch (e) {
    return t('project.rename.failed', message(e) || t('project.unknownError'));
  }
}

interface ImportReply {
  canceled?: boolean;
  success?: boolean;
  exists?: boolean;
  projectName?: string;
  filePath?: string;
  error?: string;
  replacesAccounts?: boolean;
  accounts?: string[];
}

/**
 * Imports a backup archive the user chooses; asks before replacing a project
 * of the same name, and before its database adds or changes user accounts.
 * The outcome to show, or null when cancelled.
 */
export async function importProjectBackup(
  confirmOverwrite: (name: string) => Promise<boolean>,
  confirmAccounts: (name: string, accounts: string[]) => Promise<boolean>,
): Promise<{ ok: boolean; text: string } | null> {
  changing();
  try {
    let overwrite = false;
    let r = await invoke<ImportReply>('import_project');
    if (!r || r.canceled) return null;
    if (r.exists && r.filePath) {
      if (!(await confirmOverwrite(r.projectName ?? ''))) return null;
      overwrite = true;
      r = await invoke<ImportReply>('import_project', r.filePath, true);
      if (!r || r.canceled) return null;
    }
    if (r.replacesAccounts && r.filePath) {
      if (!(await confirmAccounts(r.projectName ?? '', r.accounts ?? []))) return null;
      r = await invoke<ImportReply>('import_project', r.filePath, overwrite, true);
      if (!r || r.canceled) return null;
    }
    if (!r.success) return { ok: false, text: t('project.import.failed', r.error ?? t('project.unknownError')) };
    await refreshProjects();
    const name = r.projectName ?? '';
    const imported = useProjectListStore.getState().projects.find((p) => p.name === name || (p.path && folderName(p.path) === name));
    if (imported) useProjectListStore.getState().select(imported.id);
    return { ok: true, text: t('project.import.done', name) };
  } catch (e) {
    return { ok: false, text: t('project.import.failed', message(e)) };
  }
}
