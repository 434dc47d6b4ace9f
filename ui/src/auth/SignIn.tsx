// The sign-in screen: server state, project choice (desktop program), user
// id, password and mode.
import { useEffect, useState } from 'react';
import { configureProject } from '../api/projects';
import { invoke, isDesktop } from '../bridge';
import { pollHealth, useHealthStore } from '../live/health';
import { useAuthStore, type ProjectRef } from './authStore';
import { ADMIN_USER_ID, checkSignIn, landingRoute, type Mode } from './signInRules';
import { mergeProjectList, type ListedProject, type StoredProject } from '../project/projectList';

function storedProjects(): StoredProject[] {
  try {
    const v = JSON.parse(localStorage.getItem('scada_projects') ?? '[]') as unknown;
    return Array.isArray(v) ? (v as StoredProject[]) : [];
  } catch {
    return [];
  }
}

export function SignIn(props: { onSignedIn: (route: string) => void }) {
  const desktop = isDesktop();
  const reachable = useHealthStore((s) => s.reachable);
  const [userId, setUserId] = useState(() => sessionStorage.getItem('scada_user') ?? (desktop ? ADMIN_USER_ID : ''));
  const [password, setPassword] = useState('');
  const [mode, setMode] = useState<Mode>(desktop ? 'edit' : 'monitoring');
  const [projects, setProjects] = useState<StoredProject[]>(storedProjects);
  const [projectId, setProjectId] = useState<string>(() => localStorage.getItem('scada_last_project') ?? '');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => pollHealth(3000), []);

  useEffect(() => {
    if (!desktop) return;
    invoke<ListedProject[]>('get_projects_list')
      .then((listed) => {
        const merged = mergeProjectList(storedProjects(), Array.isArray(listed) ? listed : [], '1.2.339');
        localStorage.setItem('scada_projects', JSON.stringify(merged));
        setProjects(merged);
      })
      .catch(() => undefined);
  }, [desktop]);

  const submit = async () => {
    const project = projects.find((p) => p.id === projectId) ?? null;
    const problem = checkSignIn({ userId, password, projectChosen: !!project, desktop });
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const ref: ProjectRef | null = project ? { id: project.id, name: project.name, path: project.path } : null;
      if (desktop && ref?.path) await configureProject(ref.path, 5000).catch(() => undefined);
      const failure = await useAuthStore.getState().signIn(userId, password, mode, ref, desktop);
      if (failure) {
        setError(failure);
        setPassword('');
        return;
      }
      if (project) localStorage.setItem('scada_last_project', project.id);
      const operation = localStorage.getItem('scada_operation_mode') === 'true';
      props.onSignedIn(landingRoute(userId.trim(), operation, mode));
    } finally {
      setBusy(false);
    }
  };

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
          SCADA 서버 {reachable === null ? '…' : reachable ? '연결됨' : '연결 끊김'}
        </div>
        {desktop && (
          <label>
            프로젝트
            <select value={projectId} onChange={(e) => setProjectId(e.target.value)} name="project">
              <option value="">-- 프로젝트 선택 --</option>
              {projects.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
        )}
        <label>
          아이디
          <input name="userId" autoComplete="username" value={userId} onChange={(e) => setUserId(e.target.value)} />
        </label>
        <label>
          비밀번호
          <input name="password" type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
        </label>
        <label>
          모드
          <select name="mode" value={mode} onChange={(e) => setMode(e.target.value === 'edit' ? 'edit' : 'monitoring')}>
            <option value="monitoring">감시 모드</option>
            <option value="edit">편집 모드</option>
          </select>
        </label>
        {error && (
          <div className="form-error" role="alert" data-testid="signin-error">
            {error}
          </div>
        )}
        <button type="submit" disabled={busy}>
          로그인
        </button>
      </form>
    </div>
  );
}
