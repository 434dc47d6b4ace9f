// The sign-in screen: server state, the project list with its commands
// (desktop program), user id, password and mode, and why the window is here
// when it did not choose to be.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { configureProject } from '../api/projects';
import { isDesktop } from '../bridge';
import { pollHealth, useHealthStore } from '../live/health';
import { showToast } from '../live/toast';
import { useT } from '../messages';
import {
  createProjectEntry,
  deleteProjectEntry,
  importProjectBackup,
  openProjectFolder,
  refreshProjects,
  renameProjectEntry,
  useProjectListStore,
} from '../project/projectFolders';
import { DialogFrame } from '../frame/DialogFrame';
import { useAuthStore, type ProjectRef } from './authStore';
import { ADMIN_USER_ID, checkSignIn, landingRoute, offeredModes, type Mode } from './signInRules';
import './signin.css';

type Ask =
  | { kind: 'new' }
  | { kind: 'rename'; id: string }
  | { kind: 'delete'; id: string }
  | { kind: 'overwrite'; name: string; answer: (yes: boolean) => void }
  | { kind: 'accounts'; name: string; accounts: string[]; answer: (yes: boolean) => void };

export function SignIn(props: { onSignedIn: (route: string) => void }) {
  const t = useT();
  const desktop = isDesktop();
  const reachable = useHealthStore((s) => s.reachable);
  const notice = useAuthStore((s) => s.notice);
  const projects = useProjectListStore((s) => s.projects);
  const projectId = useProjectListStore((s) => s.selectedId);
  const [userId, setUserId] = useState(() => sessionStorage.getItem('scada_user') ?? (desktop ? ADMIN_USER_ID : ''));
  const [password, setPassword] = useState('');
  const modes = offeredModes(desktop);
  const [mode, setMode] = useState<Mode>(modes[0]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [ask, setAsk] = useState<Ask | null>(null);
  const selected = projects.find((p) => p.id === projectId) ?? null;

  useEffect(() => pollHealth(3000), []);

  // The list follows the folders on disk whenever the screen is shown or the window comes back to the front.
  useEffect(() => {
    if (!desktop) return;
    void refreshProjects();
    const again = () => {
      if (document.visibilityState === 'visible') void refreshProjects();
    };
    window.addEventListener('focus', again);
    document.addEventListener('visibilitychange', again);
    return () => {
      window.removeEventListener('focus', again);
      document.removeEventListener('visibilitychange', again);
    };
  }, [desktop]);

  const run = useCallback(async (work: () => Promise<string | null>) => {
    setBusy(true);
    try {
      const problem = await work();
      setError(problem);
    } finally {
      setBusy(false);
    }
  }, []);

  const submit = async () => {
    const problem = checkSignIn({ userId, password, projectChosen: !!selected, desktop });
    if (problem) {
      setError(t(problem));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const ref: ProjectRef | null = selected ? { id: selected.id, name: selected.name, path: selected.path, nameKey: selected.nameKey } : null;
      if (desktop && ref?.path) await configureProject(ref.path, 5000).catch(() => undefined);
      const failure = await useAuthStore.getState().signIn(userId, password, desktop ? mode : 'monitoring', ref, desktop);
      if (failure) {
        setError(t(failure));
        setPassword('');
        return;
      }
      const operation = localStorage.getItem('scada_operation_mode') === 'true';
      props.onSignedIn(landingRoute(userId.trim(), operation, mode, desktop));
    } finally {
      setBusy(false);
    }
  };

  const importBackup = () =>
    run(async () => {
      const outcome = await importProjectBackup(
        (name) => new Promise<boolean>((answer) => setAsk({ kind: 'overwrite', name, answer })),
        (name, accounts) => new Promise<boolean>((answer) => setAsk({ kind: 'accounts', name, accounts, answer })),
      );
      if (!outcome) return null;
      if (outcome.ok) showToast({ type: 'success', message: outcome.text });
      return outcome.ok ? null : outcome.text;
    });

  return (
    <div className="signin">
      <form
        className="signin-box"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <h1>Ombrel</h1>
        <div className={`server-state ${reachable ? 'ok' : 'down'}`} data-testid="server-state">
          {reachable === null ? t('auth.server.checking') : reachable ? t('auth.server.up') : t('auth.server.down')}
        </div>
        {notice && (
          <div className="signin-notice" role="status" data-testid="signin-notice">
            {t(notice)}
          </div>
        )}
        {desktop && (
          <>
            <label>
              {t('auth.project')}
              <select value={projectId} onChange={(e) => useProjectListStore.getState().select(e.target.value)} name="project">
                <option value="">{t('auth.project.none')}</option>
                {projects.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name}
                  </option>
                ))}
              </select>
            </label>
            <div className="signin-projects" data-testid="project-commands">
              <button type="button" data-command="project_new" disabled={busy} onClick={() => setAsk({ kind: 'new' })}>
                {t('project.new')}
              </button>
              <button type="button" data-command="project_open_folder" disabled={busy} onClick={() => void run(openProjectFolder)}>
                {t('project.openFolder')}
              </button>
              <button type="button" data-command="project_import" disabled={busy} onClick={() => void importBackup()}>
                {t('project.import')}
              </button>
              <button type="button" data-command="project_rename" disabled={busy || !selected} onClick={() => selected && setAsk({ kind: 'rename', id: selected.id })}>
                {t('project.rename')}
              </button>
              <button type="button" data-command="project_delete" disabled={busy || !selected} onClick={() => selected && setAsk({ kind: 'delete', id: selected.id })}>
                {t('project.delete')}
              </button>
            </div>
          </>
        )}
        <label>
          {t('auth.userId')}
          <input name="userId" autoComplete="username" value={userId} onChange={(e) => setUserId(e.target.value)} />
        </label>
        <label>
          {t('auth.password')}
          <input name="password" type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
        </label>
        {modes.length > 1 ? (
          <label>
            {t('auth.mode')}
            <select name="mode" value={mode} onChange={(e) => setMode(e.target.value === 'edit' ? 'edit' : 'monitoring')}>
              {modes.map((m) => (
                <option key={m} value={m}>
                  {t(m === 'edit' ? 'auth.mode.edit' : 'auth.mode.monitoring')}
                </option>
              ))}
            </select>
          </label>
        ) : (
          <p className="signin-note" data-testid="signin-browser-note">
            {t('auth.browser.monitoringOnly')}
          </p>
        )}
        {error && (
          <div className="form-error" role="alert" data-testid="signin-error">
            {error}
          </div>
        )}
        <button type="submit" disabled={busy}>
          {t('auth.submit')}
        </button>
      </form>
      {ask && <AskDialog ask={ask} projects={projects} close={() => setAsk(null)} run={run} />}
    </div>
  );
}

function NameForm(props: { title: string; initial: string; submitCaption: string; onSubmit: (name: string) => void; onClose: () => void }) {
  const t = useT();
  const [name, setName] = useState(props.initial);
  return (
    <DialogFrame title={props.title} onClose={props.onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (name.trim()) props.onSubmit(name);
        }}
      >
        <label>
          {t('project.name')}
          <input name="projectName" autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="dialog-buttons">
          <button type="submit" disabled={!name.trim()}>
            {props.submitCaption}
          </button>
          <button type="button" onClick={props.onClose}>
            {t('project.cancel')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}

function Confirm(props: { title: string; children: ReactNode; yes: string; onAnswer: (yes: boolean) => void }) {
  const t = useT();
  return (
    <DialogFrame title={props.title} onClose={() => props.onAnswer(false)}>
      {props.children}
      <div className="dialog-buttons">
        <button type="button" autoFocus onClick={() => props.onAnswer(true)}>
          {props.yes}
        </button>
        <button type="button" onClick={() => props.onAnswer(false)}>
          {t('project.cancel')}
        </button>
      </div>
    </DialogFrame>
  );
}

function AskDialog(props: {
  ask: Ask;
  projects: ReturnType<typeof useProjectListStore.getState>['projects'];
  close: () => void;
  run: (work: () => Promise<string | null>) => Promise<void>;
}) {
  const t = useT();
  const { ask, close, run } = props;
  const target = 'id' in ask ? props.projects.find((p) => p.id === ask.id) : undefined;
  if (ask.kind === 'new')
    return (
      <NameForm
        title={t('project.new.title')}
        initial=""
        submitCaption={t('project.create')}
        onClose={close}
        onSubmit={(name) => {
          close();
          void run(async () => {
            const problem = await createProjectEntry(name);
            if (!problem) showToast({ type: 'success', message: t('project.created', name.trim()) });
            return problem;
          });
        }}
      />
    );
  if (ask.kind === 'rename' && target)
    return (
      <NameForm
        title={t('project.rename.title')}
        initial={target.name}
        submitCaption={t('project.ok')}
        onClose={close}
        onSubmit={(name) => {
          close();
          void run(() => renameProjectEntry(target, name));
        }}
      />
    );
  if (ask.kind === 'delete' && target)
    return (
      <Confirm
        title={t('project.delete.title')}
        yes={t('project.delete')}
        onAnswer={(yes) => {
          close();
          if (yes) void run(() => deleteProjectEntry(target));
        }}
      >
        <p>{t('project.delete.confirm', target.name)}</p>
      </Confirm>
    );
  if (ask.kind === 'overwrite')
    return (
      <Confirm
        title={t('project.import')}
        yes={t('project.import.overwrite')}
        onAnswer={(yes) => {
          close();
          ask.answer(yes);
        }}
      >
        <p>{t('project.import.exists', ask.name)}</p>
        <p>{t('project.import.existsDetail')}</p>
      </Confirm>
    );
  if (ask.kind === 'accounts')
    return (
      <Confirm
        title={t('project.import')}
        yes={t('project.import.replaceAccounts')}
        onAnswer={(yes) => {
          close();
          ask.answer(yes);
        }}
      >
        <p>{t('project.import.accounts', ask.name)}</p>
        <p>{ask.accounts.join(', ')}</p>
      </Confirm>
    );
  return null;
}
