// The project state of this window: the current project, its pages and
// companion data, and whether it has unsaved changes.
import { create } from 'zustand';
import type { ProjectRef } from '../auth/authStore';
import type { Page } from './projectFile';

export interface ProjectData {
  pages: Page[];
  activePageId: string | null;
  startupPageId: string | null;
  wiresheet: Record<string, unknown>;
  historyModels: unknown[];
  reportModels: unknown[];
}

interface ProjectStore extends ProjectData {
  project: ProjectRef | null;
  loading: boolean;
  loaded: boolean;
  dirty: boolean;
  /** Bumped by every change that the change-driven writes follow. */
  revision: number;
  /** Time of the last edit, for the autosave delay. */
  changedAt: number;
  beginLoad: (project: ProjectRef | null) => void;
  finishLoad: (data: ProjectData) => void;
  addPage: (name: string) => Page;
  setActivePage: (id: string) => void;
  removePage: (id: string) => void;
  /** A change of the page list (the editor's operations); active and startup page with it when given. */
  replacePages: (pages: Page[], ids?: { activePageId?: string | null; startupPageId?: string | null }) => void;
  /** A change of the companion data (logic, history and report models). */
  replaceData: (patch: Partial<Pick<ProjectData, 'wiresheet' | 'historyModels' | 'reportModels'>>) => void;
  markSaved: () => void;
}

export const useProjectStore = create<ProjectStore>((set, get) => {
  const edit = (patch: Partial<ProjectData>) =>
    set({ ...patch, dirty: true, revision: get().revision + 1, changedAt: Date.now() });
  return {
    project: null,
    pages: [],
    activePageId: null,
    startupPageId: null,
    wiresheet: {},
    historyModels: [],
    reportModels: [],
    loading: false,
    loaded: false,
    dirty: false,
    revision: 0,
    changedAt: 0,
    beginLoad: (project) => set({ project, loading: true, loaded: false, dirty: false }),
    finishLoad: (data) => set({ ...data, loading: false, loaded: true, dirty: false }),
    addPage: (name) => {
      const page: Page = { id: `page_${Date.now()}`, name, components: [] };
      edit({ pages: [...get().pages, page], activePageId: page.id });
      return page;
    },
    setActivePage: (id) => {
      if (get().activePageId !== id) set({ activePageId: id, revision: get().revision + 1 });
    },
    removePage: (id) => {
      const pages = get().pages.filter((p) => p.id !== id);
      edit({ pages, activePageId: get().activePageId === id ? (pages[0]?.id ?? null) : get().activePageId });
    },
    replacePages: (pages, ids) => edit({ pages, ...(ids ?? {}) }),
    replaceData: (patch) => edit(patch),
    markSaved: () => set({ dirty: false }),
  };
});
