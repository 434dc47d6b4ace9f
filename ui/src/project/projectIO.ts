// Reading and writing the project folder files: through the desktop program
// when the project has a folder, read-only through the server's project-file
// route in a browser.
import { getConfigs, saveConfigs } from '../api/configs';
import { readProjectFileHttp } from '../api/projects';
import { getAllTags } from '../api/tags';
import { invoke, isDesktop } from '../bridge';
import type { ProjectRef } from '../auth/authStore';
import { useAlarmStore } from '../live/alarmStore';
import { t } from '../messages';
import type { AlarmRule } from '../live/alarmLogic';
import { arrayFrom, firstPage, objectFrom, pagesFrom, projectFileText, addRecent, type Page } from './projectFile';
import { useProjectStore } from './projectStore';

export interface WindowContext {
  popoutOrViewer: boolean;
  pageIdParam: string | null;
  mode: string | null;
}

function hasFolder(p: ProjectRef | null): p is ProjectRef & { path: string } {
  return !!p && typeof p.path === 'string' && p.path !== '' && isDesktop();
}

export async function readFile(p: ProjectRef | null, name: string): Promise<string> {
  try {
    if (hasFolder(p)) {
      const t = await invoke<unknown>('read_project_file', p.path, name);
      return typeof t === 'string' ? t : '';
    }
    return await readProjectFileHttp(name);
  } catch {
    return '';
  }
}

/** Writes a file of the project folder; throws with the desktop program's message. */
export async function writeFile(p: ProjectRef, name: string, text: string): Promise<void> {
  if (!hasFolder(p)) throw new Error(t('project.noFolder'));
  await invoke('write_project_file', p.path, name, text);
}

export async function loadProject(p: ProjectRef | null, w: WindowContext): Promise<void> {
  const store = useProjectStore.getState();
  store.beginLoad(p);
  if (p) {
    const recent = addRecent(
      JSON.parse(localStorage.getItem('scada_recent_projects') ?? '[]') as unknown,
      { id: p.id, name: p.name, nameKey: p.nameKey, path: p.path },
      Date.now(),
    );
    localStorage.setItem('scada_recent_projects', JSON.stringify(recent));
  }
  // The server's history models are asked for beside the files, not after them: the first page waits for both.
  const serverModels = getConfigs()
    .then((c) => c.historyModels)
    .catch(() => null);
  const [pagesText, stateText, wireText, historyText, reportText, alarmText] = await Promise.all(
    ['pages.spg', 'state.sst', 'wiresheet.sws', 'history.shs', 'report.srp', 'alarms.alrm'].map((n) => readFile(p, n)),
  );
  const pages: Page[] = pagesFrom(pagesText);
  const state = objectFrom(stateText);
  let historyModels = arrayFrom(historyText);
  if (historyModels.length === 0) {
    const models = await serverModels;
    if (Array.isArray(models) && models.length > 0) historyModels = models;
  }
  if (!w.popoutOrViewer && hasFolder(p)) {
    const scf = await readFile(p, 'config.scf');
    const cfg = objectFrom(scf);
    if (scf && Object.keys(cfg).length > 0) await saveConfigs(cfg).catch(() => undefined);
  }
  useAlarmStore.getState().setRules(arrayFrom(alarmText) as AlarmRule[]);
  const str = (v: unknown) => (typeof v === 'string' ? v : null);
  const active = firstPage({
    pages,
    popoutOrViewer: w.popoutOrViewer,
    pageIdParam: w.pageIdParam,
    mode: w.mode,
    overrideActivePageId: p?.overrideActivePageId,
    startupPageId: str(state.startupPageId),
    activePageId: str(state.activePageId),
  });
  useProjectStore.getState().finishLoad({
    pages,
    activePageId: active,
    startupPageId: str(state.startupPageId),
    wiresheet: objectFrom(wireText),
    historyModels,
    reportModels: arrayFrom(reportText),
  });
}

let writing: Promise<void> | null = null;
let writingAgain: Promise<void> | null = null;

/**
 * The change-driven writes: every file of the project state, then best-effort
 * snapshots. Failures are silent. One write runs at a time: two that ran side
 * by side could end with the older state's files and history models last (a
 * deleted collection model brought back). A call made while one runs is
 * served by one more write after it, shared by every call made meanwhile.
 */
export function writeProjectState(): Promise<void> {
  if (!writing) {
    writing = writeStateOnce().finally(() => {
      writing = null;
    });
    return writing;
  }
  writingAgain ??= writing.then(() => {
    writingAgain = null;
    return writeProjectState();
  });
  return writingAgain;
}

async function writeStateOnce(): Promise<void> {
  const s = useProjectStore.getState();
  const p = s.project;
  if (!hasFolder(p) || s.loading || !s.loaded) return;
  const files: Array<[string, string]> = [
    ['pages.spg', JSON.stringify(s.pages)],
    ['state.sst', JSON.stringify({ activePageId: s.activePageId, startupPageId: s.startupPageId })],
    ['wiresheet.sws', JSON.stringify(s.wiresheet)],
    ['history.shs', JSON.stringify(s.historyModels)],
    ['report.srp', JSON.stringify(s.reportModels)],
  ];
  for (const [name, text] of files) await writeFile(p, name, text).catch(() => undefined);
  await getAllTags()
    .then((tags) => writeFile(p, 'tags.stg', JSON.stringify(tags, null, 2)))
    .catch(() => undefined);
  // The models of now: the collection dialog may have saved newer ones itself while the files were written.
  await saveConfigs({ historyModels: useProjectStore.getState().historyModels }).catch(() => undefined);
  await getConfigs()
    .then((cfg) => writeFile(p, 'config.scf', JSON.stringify(cfg ?? {}, null, 2)))
    .catch(() => undefined);
}

/** Save: the project file and the page list. Throws when a write fails, so the caller never reports a failed save as saved. */
export async function saveProject(): Promise<void> {
  const s = useProjectStore.getState();
  const p = s.project;
  if (!hasFolder(p)) throw new Error(isDesktop() ? t('project.noFolder') : t('project.save.onlyDesktop'));
  const name = p.name || 'Untitled';
  await writeFile(p, `${name}.proj`, projectFileText({ name, pages: s.pages, activePageId: s.activePageId, startupPageId: s.startupPageId, now: new Date() }));
  await writeFile(p, 'pages.spg', JSON.stringify(s.pages));
  useProjectStore.getState().markSaved();
}

export function canWriteProject(popoutOrViewer: boolean): boolean {
  return !popoutOrViewer && hasFolder(useProjectStore.getState().project);
}
