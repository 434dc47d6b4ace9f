// The window's project: handed over to viewers and to another project's
// editor window, loaded once per change, and the first page of a "page"
// address parameter.
import { useEffect, useState } from 'react';
import { useAuthStore } from '../../auth/authStore';
import { invoke, isDesktop } from '../../bridge';
import { loadProject } from '../../project/projectIO';
import { useProjectStore } from '../../project/projectStore';
import { pageFromParam, type WindowContext } from '../routes';
import { namedProject, viewerProject } from '../windowProject';

export function useWindowProject(signedIn: boolean, win: WindowContext): void {
  const project = useAuthStore((s) => s.project);
  const handOver = (win.viewer && isDesktop()) || win.newProject !== null || (win.popout && win.projectPath !== null);
  const [ready, setReady] = useState(!handOver);
  const popoutOrViewer = win.popout || win.viewer;

  useEffect(() => {
    if (!signedIn || ready) return;
    let gone = false;
    const take = async () => {
      const named = win.newProject ?? (win.popout ? win.projectPath : null);
      if (named !== null) {
        const list = isDesktop() ? await invoke('get_projects_list').catch(() => null) : null;
        useAuthStore.getState().setProject(namedProject(list, named));
      } else {
        const p = viewerProject(await invoke('read_viewer_project').catch(() => null));
        if (p) useAuthStore.getState().setProject(p);
      }
    };
    void take().finally(() => {
      if (!gone) setReady(true);
    });
    return () => {
      gone = true;
    };
  }, [signedIn, ready, win.newProject, win.popout, win.projectPath]);

  useEffect(() => {
    if (!signedIn || !ready) return;
    void loadProject(project, { popoutOrViewer, pageIdParam: win.pageId, mode: win.mode });
  }, [signedIn, ready, project, popoutOrViewer, win.pageId, win.mode]);

  // The "page" parameter chooses the first page once, when the pages have loaded.
  useEffect(() => {
    if (!signedIn || !win.page) return;
    const choose = (s: ReturnType<typeof useProjectStore.getState>) => {
      if (!s.loaded || s.loading) return false;
      const id = pageFromParam(s.pages, win.page);
      if (id && id !== s.activePageId) s.setActivePage(id);
      return true;
    };
    if (choose(useProjectStore.getState())) return;
    const unsub = useProjectStore.subscribe((s) => {
      if (choose(s)) unsub();
    });
    return unsub;
  }, [signedIn, win.page]);
}
