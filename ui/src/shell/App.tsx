// The application window: sign-in until a user is signed in, then the
// header with the menu bar and tabs, the view of the route, the footer, the
// alarm bar, dialogs and toasts. What runs beside the views lives in the
// effects/ modules, one per concern.
import { useEffect, useMemo, lazy, Suspense } from 'react';
import { useAuthStore } from '../auth/authStore';
import { SignIn } from '../auth/SignIn';
import { ADMIN_USER_ID, canEdit } from '../auth/signInRules';
import { invokeQuiet, isDesktop, windowLabel } from '../bridge';
import { go, useShellStore } from '../frame/shellStore';
import { useT } from '../messages';
import { useProjectStore } from '../project/projectStore';
import { readRecent, runCommand, type CommandContext } from './commands';
import { useConfirm, type Confirm } from './Confirm';
import { useAutosave } from './effects/autosave';
import { useCloseSequence } from './effects/closing';
import { useWindowFeeds } from './effects/feeds';
import { useMonitoringFeeds } from './effects/monitoring';
import { useOperationMode } from './effects/operation';
import { useWindowProject } from './effects/project';
import { useRouteRules, useWindowStart } from './effects/route';
import { useServiceFeeds } from './effects/services';
import { menus } from './menu';
import { MenuBar } from './MenuBar';
import { parseRoute, routeHash, windowContext, type Route, type WindowContext } from './routes';
import { AlarmBar, Footer } from './StatusBars';
import { Toasts } from './Toasts';
import { CommandDialogs } from './CommandDialogs';
import { useUpdateStore } from '../frame/update';
import { DialogHost, ViewSlot } from './ViewHost';
import { AssistantButton } from '../views/assistant/AssistantButton';
// The maintenance button comes in a chunk of its own, after the first screen.
const MaintenanceButton = lazy(() => import('../views/services/MaintenanceButton').then((m) => ({ default: m.MaintenanceButton })));
import { preloadFirstView, TABS } from './viewTable';
import './views.css';

export { AUTOSAVE_DELAY_MS } from './effects/autosave';

function psychrometricOn(): boolean {
  return localStorage.getItem('scada_psychrometric_enabled') === 'true';
}

export function App() {
  const signedIn = useAuthStore((s) => s.signedIn);
  const restoring = useAuthStore((s) => s.restoring);
  const user = useAuthStore((s) => s.user);
  const hash = useShellStore((s) => s.hash);
  const [confirm, question] = useConfirm();
  const route = useMemo(() => parseRoute(hash, { psychrometricOn: psychrometricOn() }), [hash]);
  // The address holds parameters after the route too, so the window is read again when the hash changes.
  const win = useMemo(() => windowContext(windowLabel(), location.href), [hash]);
  const popoutOrViewer = win.popout || win.viewer;

  useWindowStart();
  useRouteRules(signedIn, route, user);
  useWindowFeeds(signedIn, popoutOrViewer);
  useOperationMode(signedIn, route.edit);
  useMonitoringFeeds(signedIn, route.edit, win.label);
  useWindowProject(signedIn, win);
  useAutosave(signedIn, popoutOrViewer, route.edit);
  useCloseSequence(signedIn, route.edit, confirm);
  useEffect(() => {
    if (signedIn || restoring) return;
    const timer = setTimeout(preloadFirstView, 0);
    return () => clearTimeout(timer);
  }, [signedIn, restoring]);

  if (restoring) return <Toasts />;
  if (!signedIn)
    return (
      <>
        <SignIn onSignedIn={(r) => go(`#${r}`)} />
        <Toasts />
      </>
    );
  if (win.popout)
    return (
      <div className="app monitor popout">
        <main className="app-main">
          <ViewSlot id={route.view} edit={false} />
        </main>
        <Toasts />
      </div>
    );
  return <Workspace route={route} win={win} user={user} confirm={confirm} question={question} />;
}

function Workspace(props: { route: Route; win: WindowContext; user: string | null; confirm: Confirm; question: React.ReactNode }) {
  const { route, win, confirm } = props;
  const t = useT();
  const dialog = useShellStore((s) => s.dialog);
  const tagBrowser = useShellStore((s) => s.tagBrowser);
  const knownUpdate = useUpdateStore((s) => s.menu);
  const ctx: CommandContext = { edit: route.edit, view: route.view, confirm };
  useServiceFeeds();

  // Views ask for menu commands through the frame store.
  useEffect(() => {
    useShellStore.getState().setCommandHandler((id) => void runCommand(id, ctx));
    return () => useShellStore.getState().setCommandHandler(null);
  });

  const toggleMode = async () => {
    if (route.edit) {
      go(routeHash({ edit: false, view: route.view }));
      useAuthStore.getState().setMode('monitoring');
      return;
    }
    if (win.viewer) {
      invokeQuiet('restore_main_window');
      return;
    }
    const open = t('shell.toEdit.open');
    const b = await confirm(t('shell.toEdit.title'), t('shell.toEdit.message'), [open, t('shell.toEdit.keep')]);
    if (b === open) {
      useAuthStore.getState().setMode('edit');
      go('#/edit/graphic');
    }
  };
  const step = (delta: number) => {
    const id = useShellStore.getState().moveVisit(delta);
    if (id) useProjectStore.getState().setActivePage(id);
  };

  return (
    <div className={`app ${route.edit ? 'edit' : 'monitor'}`}>
      <header className="app-header">
        <MenuBar
          menus={menus({ edit: route.edit, desktop: isDesktop(), psychrometricOn: psychrometricOn(), isAdminAccount: props.user === ADMIN_USER_ID, update: knownUpdate, recent: readRecent() })}
          onCommand={(id) => void runCommand(id, ctx)}
          extra={
            <>
              <button className="nav" aria-label={t('menu.back')} onClick={() => step(-1)}>
                ◀
              </button>
              <button className="nav" aria-label={t('menu.forward')} onClick={() => step(1)}>
                ▶
              </button>
              {(route.edit || canEdit(props.user, isDesktop())) && (
                <button className="mode-toggle" data-command="toggle_edit_mode" onClick={() => void toggleMode()}>
                  {t(route.edit ? 'menu.toggle_monitor_mode' : 'menu.toggle_edit_mode')}
                </button>
              )}
              {props.user && (
                <button className="user-chip" data-command="user_profile" title={t('menu.title.user_profile')} onClick={() => useShellStore.getState().openDialog('user_profile')}>
                  👤 {props.user}
                </button>
              )}
            </>
          }
        />
        <div className="tabs" role="tablist">
          {TABS.map((e) => (
            <button key={e.id} role="tab" aria-selected={route.view === e.id} onClick={() => go(routeHash({ edit: route.edit, view: e.id }))}>
              {t(e.tab!)}
            </button>
          ))}
        </div>
      </header>
      <main className="app-main">
        <ViewSlot id={route.view} edit={route.edit} />
      </main>
      {!route.edit && <AlarmBar />}
      <Footer />
      {dialog && <DialogHost id={dialog} edit={route.edit} onClose={() => useShellStore.getState().openDialog(null)} />}
      {tagBrowser && <DialogHost id="tag_browser" edit={route.edit} onClose={() => useShellStore.getState().openTagBrowser(null)} />}
      {props.question}
      <CommandDialogs />
      <Suspense fallback={null}>
        <MaintenanceButton />
      </Suspense>
      <AssistantButton />
      <Toasts />
    </div>
  );
}
