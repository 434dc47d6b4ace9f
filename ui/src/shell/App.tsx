// The application window: sign-in until a user is signed in, then the
// header with the menu bar, the view of the route, the footer, the alarm
// bar, dialogs and toasts; and the feeds that run while signed in.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { getCommStatus } from '../api/comm';
import { invoke, invokeQuiet, isDesktop, listen, windowLabel } from '../bridge';
import { useAuthStore } from '../auth/authStore';
import { SignIn } from '../auth/SignIn';
import { ADMIN_USER_ID } from '../auth/signInRules';
import { mirrorToLocalStorage, nextRotationPage, operationSettings, reloadDue } from '../auth/operationMode';
import { getConfigs } from '../api/configs';
import { useAlarmStore, followOtherWindowsAcks } from '../live/alarmStore';
import { startAlarmStream } from '../live/alarmStream';
import { PAGE_VERSION, compatibility, compatibilityToast, pollHealth, useHealthStore } from '../live/health';
import { getHealth } from '../api/health';
import { getTagCache } from '../api/tags';
import { startLiveFeed } from '../live/liveFeed';
import { startEngine } from '../live/nativeEngine';
import { useSoundStore } from '../live/sounds';
import { useTagStore } from '../live/tagStore';
import { showToast } from '../live/toast';
import { followPortTagMoves } from '../project/bindingRewrite';
import { loadProject, saveProject, writeProjectState } from '../project/projectIO';
import { useProjectStore } from '../project/projectStore';
import { GraphicView, NewPageForm } from '../views/graphic/GraphicView';
import { TagBrowser } from '../views/tags/TagBrowser';
import { ExhibitView } from '../views/exhibit/ExhibitView';
import { createProject } from '../project/projectCommands';
import { readRecent, runCommand, type CommandContext } from './commands';
import { DialogFrame, NotBuilt } from './DialogFrame';
import { DIALOG_TITLES, menus } from './menu';
import { MenuBar } from './MenuBar';
import { isPopout, isViewer, parseRoute, routeHash, type View } from './routes';
import { go, useShellStore } from './shellStore';
import { Toasts } from './Toasts';
import { CommandDialogs, NetworkStatusLink } from './CommandDialogs';
import { followCloseRequests } from './closeSequence';
import { useUpdateStore } from './update';

export const AUTOSAVE_DELAY_MS = 5000;

const TABS: Array<[View, string]> = [
  ['graphic', '통합 감시'],
  ['trend', '트렌드 보기'],
  ['schedule', '운전 스케줄'],
  ['energy-report', '출력일보'],
];

interface ConfirmState {
  title: string;
  message: string;
  buttons: string[];
  resolve: (b: string | null) => void;
}

export function App() {
  const signedIn = useAuthStore((s) => s.signedIn);
  const restoring = useAuthStore((s) => s.restoring);
  const user = useAuthStore((s) => s.user);
  const project = useAuthStore((s) => s.project);
  const hash = useShellStore((s) => s.hash);
  const dialog = useShellStore((s) => s.dialog);
  const tagBrowser = useShellStore((s) => s.tagBrowser);
  const update = useUpdateStore((s) => s.menu);
  const [confirmState, setConfirm] = useState<ConfirmState | null>(null);
  const psychrometricOn = localStorage.getItem('scada_psychrometric_enabled') === 'true';
  const route = useMemo(() => parseRoute(hash, { psychrometricOn }), [hash, psychrometricOn]);
  const label = windowLabel();
  const popoutOrViewer = isPopout(label, location.href) || isViewer(label, location.href);

  const confirm = useCallback(
    (title: string, message: string, buttons: string[]) => new Promise<string | null>((resolve) => setConfirm({ title, message, buttons, resolve })),
    [],
  );

  useEffect(() => {
    void useAuthStore.getState().restore();
    const onHash = () => useShellStore.getState().setHash(location.hash);
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, []);

  // Notifications and sounds never run on the sign-in screen.
  useEffect(() => {
    useAlarmStore.getState().setNotify(signedIn);
  }, [signedIn]);

  // Feeds of a signed-in window.
  useEffect(() => {
    if (!signedIn) return;
    const stops = [startAlarmStream(), followOtherWindowsAcks(), pollHealth(10000)];
    if (!popoutOrViewer) stops.push(followPortTagMoves());
    if (isDesktop())
      invoke<Array<{ tag_id?: string; status?: string; ack?: unknown }>>('get_alarm_history_logs', { limit: 1000, offset: 0 })
        .then((rows) => {
          const tags = new Set((Array.isArray(rows) ? rows : []).filter((r) => r.status === 'Active' && r.ack && r.tag_id).map((r) => String(r.tag_id)));
          useAlarmStore.getState().setAckedTags(tags);
        })
        .catch(() => undefined);
    const unlisten = listen('scada-logout-broadcast', () => {
      if (popoutOrViewer) {
        invokeQuiet('restore_main_window');
        invokeQuiet('close_window');
      }
      void useAuthStore.getState().signOut();
    });
    (window as unknown as { ombrelForceSave: () => Promise<void> }).ombrelForceSave = () => saveProject().catch(() => undefined);
    return () => {
      stops.forEach((s) => s());
      unlisten();
    };
  }, [signedIn, popoutOrViewer]);

  // A server of another version or an old API is named once at start and again after 15 s.
  useEffect(() => {
    if (!signedIn) return;
    let stopped = false;
    const check = async () => {
      const h = await getHealth();
      let c = compatibility(h, PAGE_VERSION);
      if (c === 'old_api') {
        const probe = await getTagCache().catch(() => null);
        if (probe && probe.httpStatus !== 404 && probe.httpStatus !== 405) c = 'ok';
      }
      const t = compatibilityToast(c, h, PAGE_VERSION);
      if (t && !stopped) showToast({ type: 'error', duration: 0, ...t });
    };
    void check();
    const timer = setTimeout(check, 15000);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [signedIn]);

  // Only the administrator account edits; others opening an edit route by hand stay in monitoring.
  useEffect(() => {
    if (signedIn && route.edit && user !== ADMIN_USER_ID) go(routeHash({ edit: false, view: route.view }, 'viewer=true'));
  }, [signedIn, route.edit, route.view, user]);

  // After a silent reload the window returns to the route it was on.
  useEffect(() => {
    if (!signedIn || sessionStorage.getItem('scada_silent_reload') !== 'true') return;
    sessionStorage.removeItem('scada_silent_reload');
    const path = sessionStorage.getItem('scada_reload_path');
    if (path) go(path);
  }, [signedIn]);

  // Operation mode outside the editor: silent reload and page rotation.
  useEffect(() => {
    if (!signedIn || route.edit) return;
    const started = Date.now();
    let settings = operationSettings({});
    let lastInput = Date.now();
    let lastTurn = 0;
    getConfigs()
      .then((cfg) => {
        settings = operationSettings(cfg);
        mirrorToLocalStorage(settings, localStorage);
      })
      .catch(() => undefined);
    const onInput = () => (lastInput = Date.now());
    const events = ['pointerdown', 'keydown', 'wheel', 'pointermove'];
    events.forEach((e) => window.addEventListener(e, onInput, { passive: true }));
    const reloadTimer = setInterval(() => {
      if (!reloadDue(new Date(), started, settings)) return;
      sessionStorage.setItem('scada_silent_reload', 'true');
      sessionStorage.setItem('scada_reload_path', location.hash);
      location.reload();
    }, 30_000);
    const rotateTimer = setInterval(() => {
      if (!settings.isAutoRotateEnabled) return;
      const now = Date.now();
      if (now - lastInput < settings.autoRotateIdleMinutes * 60_000) return;
      if (now - lastTurn < settings.autoRotateIntervalSeconds * 1000) return;
      lastTurn = now;
      const p = useProjectStore.getState();
      const next = nextRotationPage(p.pages, settings.autoRotateTargetPages, p.activePageId);
      if (next) p.setActivePage(next);
    }, 1000);
    return () => {
      events.forEach((e) => window.removeEventListener(e, onInput));
      clearInterval(reloadTimer);
      clearInterval(rotateTimer);
    };
  }, [signedIn, route.edit]);

  // The live tag feed runs in monitoring.
  useEffect(() => {
    if (!signedIn || route.edit) return;
    return startLiveFeed();
  }, [signedIn, route.edit]);

  // The desktop program's main window starts the native engine when that engine mode is chosen.
  useEffect(() => {
    if (!signedIn || route.edit || !isDesktop() || label !== 'main') return;
    if (localStorage.getItem('scada_engine_mode') !== 'native') return;
    void startEngine({ alreadyMonitoring: true, force: false });
  }, [signedIn, route.edit, label]);

  // Communication status every 5 s in monitoring.
  useEffect(() => {
    if (!signedIn || route.edit) return;
    let warned = false;
    const t = setInterval(async () => {
      const s = await getCommStatus();
      useAlarmStore.getState().setCommStatus(s);
      if (!s || s.connected === undefined) return;
      const down = s.connected === false && (s.fail_count ?? 0) > 2;
      if (down && !warned) {
        warned = true;
        showToast({ type: 'error', label: '⚠️ 통신 단절', duration: 10000, message: `${s.error || '통신 장치와 연결이 끊어졌습니다.'}\n(연속 실패: ${s.fail_count}회)` });
      } else if (!down && warned && s.connected) {
        warned = false;
        showToast({ type: 'success', label: '✅ 통신 복구', duration: 5000, message: '통신 장치와의 연결이 정상적으로 복구되었습니다.' });
      }
    }, 5000);
    return () => clearInterval(t);
  }, [signedIn, route.edit]);

  // Mode and title.
  useEffect(() => {
    if (signedIn) invokeQuiet('update_window_mode', route.edit ? 'edit' : 'monitoring');
  }, [signedIn, route.edit]);

  // The project loads once per change of the current project.
  useEffect(() => {
    if (!signedIn) return;
    const q = new URLSearchParams(location.search);
    void loadProject(project, { popoutOrViewer, pageIdParam: q.get('pageId'), mode: q.get('mode') });
  }, [signedIn, project, popoutOrViewer]);

  // Change-driven writes and autosave.
  useEffect(() => {
    if (!signedIn || popoutOrViewer) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const unsub = useProjectStore.subscribe((s, prev) => {
      if (s.revision === prev.revision || s.loading || !s.loaded) return;
      void writeProjectState();
      if (timer) clearTimeout(timer);
      if (route.edit && s.dirty)
        timer = setTimeout(async () => {
          const now = useProjectStore.getState();
          if (!now.dirty || !useAuthStore.getState().signedIn) return;
          try {
            await saveProject();
            showToast({ type: 'success', message: '자동 저장되었습니다.', duration: 2000 });
          } catch (e) {
            showToast({ type: 'error', message: `저장 실패: ${e instanceof Error ? e.message : String(e)}` });
          }
        }, AUTOSAVE_DELAY_MS);
    });
    return () => {
      unsub();
      if (timer) clearTimeout(timer);
    };
  }, [signedIn, popoutOrViewer, route.edit]);

  // The desktop program asks before closing the main window.
  useEffect(() => followCloseRequests(route.edit, confirm), [route.edit, confirm]);

  if (restoring) return <Toasts />;
  if (!signedIn)
    return (
      <>
        <SignIn onSignedIn={(r) => go(`#${r}`)} />
        <Toasts />
      </>
    );

  const ctx: CommandContext = { edit: route.edit, view: route.view, confirm };
  const toggleMode = async () => {
    if (route.edit) {
      go(routeHash({ edit: false, view: route.view }));
      useAuthStore.getState().setMode('monitoring');
      return;
    }
    if (isViewer(label, location.href)) {
      invokeQuiet('restore_main_window');
      return;
    }
    const b = await confirm('편집모드 열기', '편집 모드로 전환하시겠습니까?', ['편집모드 열기', '감시모드 유지']);
    if (b === '편집모드 열기') {
      useAuthStore.getState().setMode('edit');
      go('#/edit/graphic');
    }
  };

  return (
    <div className={`app ${route.edit ? 'edit' : 'monitor'}`}>
      <header className="app-header">
        <MenuBar
          menus={menus({ edit: route.edit, desktop: isDesktop(), psychrometricOn, isAdminAccount: user === ADMIN_USER_ID, update, recent: readRecent() })}
          onCommand={(id) => void runCommand(id, ctx)}
          extra={
            <>
              <button className="nav" aria-label="뒤로" onClick={() => { const id = useShellStore.getState().moveVisit(-1); if (id) useProjectStore.getState().setActivePage(id); }}>◀</button>
              <button className="nav" aria-label="앞으로" onClick={() => { const id = useShellStore.getState().moveVisit(1); if (id) useProjectStore.getState().setActivePage(id); }}>▶</button>
              <button className="mode-toggle" onClick={() => void toggleMode()}>{route.edit ? '감시 모드' : '편집 모드'}</button>
            </>
          }
        />
        <div className="tabs" role="tablist">
          {TABS.map(([v, caption]) => (
            <button key={v} role="tab" aria-selected={route.view === v} onClick={() => go(routeHash({ edit: route.edit, view: v }))}>
              {caption}
            </button>
          ))}
        </div>
      </header>
      <main className="app-main">{route.view === 'graphic' ? <GraphicView edit={route.edit} /> : route.view === 'exhibit' ? <ExhibitView edit={route.edit} /> : <NotBuilt name={route.view} />}</main>
      {!route.edit && <AlarmBar />}
      <Footer />
      {dialog && (
        <DialogFrame title={DIALOG_TITLES[dialog] ?? dialog} onClose={() => useShellStore.getState().openDialog(null)}>
          <DialogContent id={dialog} />
        </DialogFrame>
      )}
      {tagBrowser && (
        <TagBrowser
          request={tagBrowser}
          onClose={(r) => {
            useShellStore.getState().openTagBrowser(null);
            if (r) tagBrowser.onChoose?.(r.id, r.record);
          }}
        />
      )}
      {confirmState && (
        <DialogFrame title={confirmState.title} onClose={() => { confirmState.resolve(null); setConfirm(null); }}>
          <p>{confirmState.message}</p>
          <div className="dialog-buttons">
            {confirmState.buttons.map((b) => (
              <button key={b} onClick={() => { confirmState.resolve(b); setConfirm(null); }}>{b}</button>
            ))}
          </div>
        </DialogFrame>
      )}
      <CommandDialogs />
      <Toasts />
    </div>
  );
}

function DialogContent(props: { id: string }) {
  const close = () => useShellStore.getState().openDialog(null);
  if (props.id === 'file_new_page') return <NewPageForm onDone={close} />;
  if (props.id === 'file_new_proj') return <NewProjectForm onDone={close} />;
  if (props.id === 'tools_tag')
    return (
      <NotBuilt name="태그 관리">
        <button onClick={() => { close(); useShellStore.getState().openTagBrowser({}); }}>태그 선택</button>
      </NotBuilt>
    );
  return <NotBuilt name={DIALOG_TITLES[props.id] ?? props.id} />;
}

function AlarmBar() {
  const active = useAlarmStore((s) => s.active);
  const playing = useSoundStore((s) => s.playing);
  return (
    <div className="alarm-bar" data-testid="alarm-bar" data-sound={playing ?? ''}>
      <span className="alarm-bar-label">🚨 실시간 경보</span>
      <div className="alarm-scroll">
        {active.map((a) => (
          <span key={a.id} className={`alarm-item ${a.level === 'Critical' ? 'critical' : 'warning'}`} data-alarm-id={a.id}>
            [{a.level === 'Critical' ? '위험' : '경고'}] {a.msg || a._originalName}
            {!a.ack && <button onClick={() => useAlarmStore.getState().acknowledge(a.id)}>확인</button>}
          </span>
        ))}
      </div>
    </div>
  );
}

function Footer() {
  const reachable = useHealthStore((s) => s.reachable);
  const backend = useTagStore((s) => s.backendAvailable);
  const up = reachable !== false && backend;
  return (
    <footer className="app-footer" data-testid="footer">
      <span>SCADA 서버 {up ? '연결됨' : '연결 끊김'}</span>
      <span>데이터베이스 {up ? '연결됨' : '연결 끊김'}</span>
      <span>통신 서버 {up ? '실행중' : '연결 끊김'}</span>
      <span>경보 서버 {up ? '실행중' : '연결 끊김'}</span>
      <NetworkStatusLink />
    </footer>
  );
}

function NewProjectForm(props: { onDone: () => void }) {
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        const name = String(new FormData(e.currentTarget).get('projectName') ?? '');
        props.onDone();
        void createProject(name);
      }}
    >
      <label>
        프로젝트 이름
        <input name="projectName" autoFocus />
      </label>
      <div className="dialog-buttons">
        <button type="submit">생성</button>
      </div>
    </form>
  );
}
