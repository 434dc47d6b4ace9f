// Who is signed in in this window. The server checks the password and hands
// out a session token; the token lives in per-window storage only, so a
// reload restores the session while the server still honours the token, and
// nothing in the browser's storage alone counts as signed in.
import { create } from 'zustand';
import { login, logout, sessionAlive } from '../api/auth';
import { setApiToken, ApiError } from '../api/client';
import { emit } from '../bridge';
import { WRONG_CREDENTIALS, recentLoginIds, type Mode } from './signInRules';

export interface ProjectRef {
  id: string;
  name: string;
  path?: string;
  nameKey?: string;
  overrideActivePageId?: string;
}

interface AuthStore {
  signedIn: boolean;
  restoring: boolean;
  user: string | null;
  mode: Mode;
  project: ProjectRef | null;
  signIn: (userId: string, password: string, mode: Mode, project: ProjectRef | null, desktop: boolean) => Promise<string | null>;
  signOut: () => Promise<void>;
  restore: () => Promise<void>;
  setMode: (mode: Mode) => void;
  setProject: (p: ProjectRef | null) => void;
}

const TOKEN_KEY = 'scada_session_token';

export function clientId(): string {
  let id = sessionStorage.getItem('scada_client_id');
  if (!id) {
    id = `client_${Date.now()}_${Math.random().toString(36).slice(2, 10)}`;
    sessionStorage.setItem('scada_client_id', id);
  }
  return id;
}

function readJson<T>(storage: Storage, key: string): T | null {
  try {
    const t = storage.getItem(key);
    return t ? (JSON.parse(t) as T) : null;
  } catch {
    return null;
  }
}

function clearWindowKeys(): void {
  for (const k of ['scada_auth', 'scada_user', 'scada_mode', TOKEN_KEY]) sessionStorage.removeItem(k);
  localStorage.removeItem('scada_last_session');
}

export const useAuthStore = create<AuthStore>((set, get) => ({
  signedIn: false,
  restoring: true,
  user: null,
  mode: 'monitoring',
  project: readJson<ProjectRef>(sessionStorage, 'scada_project'),

  signIn: async (userId, password, mode, project, desktop) => {
    let r;
    try {
      r = await login({ userId: userId.trim(), password, clientId: clientId(), isElectron: desktop, mode });
    } catch (e) {
      return e instanceof ApiError ? '서버에 연결할 수 없습니다.' : String(e);
    }
    if (r.reply.status !== 'success') return WRONG_CREDENTIALS;
    const id = userId.trim();
    setApiToken(typeof r.reply.token === 'string' ? r.reply.token : null);
    if (typeof r.reply.token === 'string') sessionStorage.setItem(TOKEN_KEY, r.reply.token);
    localStorage.setItem('recent_login_ids', JSON.stringify(recentLoginIds(readJson(localStorage, 'recent_login_ids'), id)));
    sessionStorage.setItem('scada_auth', 'true');
    sessionStorage.setItem('scada_user', id);
    sessionStorage.setItem('scada_mode', mode);
    if (project) sessionStorage.setItem('scada_project', JSON.stringify(project));
    localStorage.setItem('scada_last_session', JSON.stringify({ auth: 'true', project, user: id }));
    set({ signedIn: true, user: id, mode, project: project ?? get().project });
    return null;
  },

  signOut: async () => {
    const { user } = get();
    await logout(user ?? '', clientId());
    setApiToken(null);
    clearWindowKeys();
    set({ signedIn: false, user: null });
    emit('scada-logout-broadcast', { user });
  },

  restore: async () => {
    const token = sessionStorage.getItem(TOKEN_KEY);
    const user = sessionStorage.getItem('scada_user');
    if (sessionStorage.getItem('scada_auth') !== 'true' || !token || !user) {
      set({ restoring: false });
      return;
    }
    setApiToken(token);
    if (await sessionAlive()) {
      const mode = sessionStorage.getItem('scada_mode') === 'edit' ? 'edit' : 'monitoring';
      set({ signedIn: true, user, mode, restoring: false });
    } else {
      // An expired or unreadable record is dropped.
      setApiToken(null);
      clearWindowKeys();
      set({ restoring: false });
    }
  },

  setMode: (mode) => {
    sessionStorage.setItem('scada_mode', mode);
    set({ mode });
  },

  setProject: (project) => {
    if (project) sessionStorage.setItem('scada_project', JSON.stringify(project));
    else sessionStorage.removeItem('scada_project');
    set({ project });
  },
}));
