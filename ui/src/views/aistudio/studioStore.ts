// The studio's state: the chosen folder, the analysis and its log, the rows
// chosen for the project, and the save and import runs.
import { create } from 'zustand';
import { createTags, getAllTags, type TagRecord } from '../../api/tags';
import { showToast } from '../../live/toast';
import { t } from '../../messages';
import { analyzeSite, importRecord, type Analysis } from './analysis';
import { draftWorkbook, reportHtml } from './report';
import { initialSelection, rowId, siteOf, type RowFilter } from './selection';
import { converterPath, convertDrawing, readFile, saveFile, scanFolder, selectFolder } from './studioCommands';
import '../../messages/aistudio';

const TOAST_MS = 8000;
export const DRAFT_FILE = 'Ombrel_태그_초안.xlsx';
export const REPORT_FILE = '검토_보고서.html';

interface StudioState {
  folder: string;
  site: string;
  port: string;
  allDrawings: boolean;
  busy: boolean;
  log: string[];
  analysis: Analysis | null;
  existing: Set<string>;
  selected: Set<string>;
  filter: RowFilter;
  search: string;
  savedFolder: string | null;
  set: (p: Partial<Pick<StudioState, 'site' | 'port' | 'allDrawings' | 'filter' | 'search'>>) => void;
  pickFolder: () => Promise<void>;
  analyze: () => Promise<void>;
  toggle: (id: string, on: boolean) => void;
  setMany: (ids: string[], on: boolean) => void;
  addSelected: () => Promise<void>;
  save: () => Promise<void>;
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export const useStudioStore = create<StudioState>((set, get) => ({
  folder: '',
  site: '',
  port: 'COM1',
  allDrawings: false,
  busy: false,
  log: [],
  analysis: null,
  existing: new Set(),
  selected: new Set(),
  filter: 'all',
  search: '',
  savedFolder: null,
  set: (p) => set(p),
  pickFolder: async () => {
    const folder = await selectFolder();
    if (folder) set({ folder, site: siteOf(folder) });
  },
  analyze: async () => {
    const { folder, site, allDrawings } = get();
    const port = get().port.trim() || 'COM1';
    const log = (line: string) => set({ log: [...get().log, line] });
    set({ busy: true, log: [], analysis: null, savedFolder: null, port });
    try {
      log(t('aistudio.log.scanning'));
      const entries = await scanFolder(folder);
      log(t('aistudio.log.found', entries.length));
      const converter = await converterPath().catch(() => null);
      if (!converter) log(t('aistudio.log.noConverter'));
      const analysis = await analyzeSite(entries, {
        site: site || siteOf(folder),
        port,
        allDrawings,
        readBytes: readFile,
        convert: converter ? convertDrawing : undefined,
        log,
      });
      let existing = new Set<string>();
      try {
        const all = await getAllTags();
        existing = new Set(Object.values(all).flatMap((g) => Object.keys(g)));
      } catch {
        log(t('aistudio.log.noTags'));
      }
      set({ analysis, existing, selected: initialSelection(analysis.tags, existing) });
      log(t('aistudio.log.done', analysis.tags.length, analysis.primary.kind));
    } catch (e) {
      log(t('aistudio.log.error', message(e)));
      showToast({ type: 'error', message: t('aistudio.toast.analyzeFailed', message(e)), duration: TOAST_MS });
    } finally {
      set({ busy: false });
    }
  },
  toggle: (id, on) => get().setMany([id], on),
  setMany: (ids, on) => {
    const { existing } = get();
    const next = new Set(get().selected);
    for (const id of ids) {
      if (on && !existing.has(id)) next.add(id);
      else next.delete(id);
    }
    set({ selected: next });
  },
  addSelected: async () => {
    const { analysis, selected, existing } = get();
    if (!analysis) return;
    const rows = analysis.tags.filter((r) => selected.has(rowId(r)) && !existing.has(rowId(r)));
    try {
      const reply = await createTags(rows.map(importRecord) as unknown as TagRecord[]);
      if (reply.status !== 'success') throw new Error(String(reply.message ?? '') || t('aistudio.unknownError'));
      const now = new Set(existing);
      for (const r of rows) now.add(rowId(r));
      set({ existing: now, selected: new Set() });
      showToast({ type: 'success', message: t('aistudio.toast.added', rows.length), duration: TOAST_MS });
      window.dispatchEvent(new CustomEvent('ai-studio-tags-added'));
    } catch (e) {
      showToast({ type: 'error', message: t('aistudio.toast.addFailed', message(e) || t('aistudio.unknownError')), duration: TOAST_MS });
    }
  },
  save: async () => {
    const { analysis, folder } = get();
    if (!analysis) return;
    const site = siteOf(folder);
    try {
      await saveFile(site, DRAFT_FILE, await draftWorkbook(analysis.tags));
      const path = await saveFile(site, REPORT_FILE, new TextEncoder().encode(reportHtml(analysis)));
      const savedFolder = path.replace(/[\\/][^\\/]*$/, '');
      set({ savedFolder });
      showToast({ type: 'success', message: t('aistudio.toast.saved', savedFolder), duration: TOAST_MS });
    } catch (e) {
      showToast({ type: 'error', message: t('aistudio.toast.saveFailed', message(e)), duration: TOAST_MS });
    }
  },
}));
