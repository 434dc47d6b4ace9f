// Who is signed in in this window. The server checks the password and hands
// out a session token; the token lives in per-window storage only, so a
// reload restores the session while the server still honours the token, and
// nothing in the browser's storage alone counts as signed in. `signedIn` is
// the one flag every feed of the window keys on: when the server refuses the
// session, it falls, the feeds stop and the sign-in screen says why.
import { create } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { login, logout, sessionAlive } from '../api/auth';
import { onSessionLost, setApiToken } from '../api/client';
import { emit, isDesktop, windowLabel } from '../bridge';
import type { MessageKey } from '../messages';
import { answerHandoverRequests, receiveHandover } from './handover';
import { handoverKey, randomId } from './handoverRules';
import { recentLoginIds, type Mode } from './signInRules';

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
  /** Why the window is on the sign-in screen when it did not choose to be (a lost session, a failed handover). */
  notice: MessageKey | null;
  signIn: (userId: string, password: string, mode: Mode, project: ProjectRef | null, desktop: boolean) => Promise<MessageKey | null>;
  signOut: () => Promise<void>;
  restore: () => Promise<void>;
  /** The server refused this window's session. */
  sessionLost: () => void;
  setMode: (mode: Mode) => void;
  setProject: (p: ProjectRef | null) => void;
}

const TOKEN_KEY = 'scada_session_token';

export function clientId(): string {
  let id = sessionStorage.getItem('scada_client_id');
  if (!id) {
    id = randomId('client_');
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

function keepSession(token: string, user: string, mode: Mode, project: ProjectRef | null): void {
  setApiToken(token);
  sessionStorage.setItem(TOKEN_KEY, token);
  sessionStorage.setItem('scada_auth', 'true');
  sessionStorage.setItem('scada_user', user);
  sessionStorage.setItem('scada_mode', mode);
  if (project) sessionStorage.setItem('scada_project', JSON.stringify(project));
}

export const useAuthStore = create<AuthStore>((set, get) => ({
  signedIn: false,
  restoring: true,
  user: null,
  mode: 'monitoring',
  project: readJson<ProjectRef>(sessionStorage, 'scada_project'),
  notice: null,

  signIn: async (userId, password, mode, project, desktop) => {
    let r;
    try {
      r = await login({ userId: userId.trim(), password, clientId: clientId(), isElectron: desktop, mode });
    } catch {
      return 'auth.noServer';
    }
    if (r.reply.status !== 'success' || typeof r.reply.token !== 'string') return 'auth.wrongCredentials';
    const id = userId.trim();
    keepSession(r.reply.token, id, mode, project);
    localStorage.setItem('recent_login_ids', JSON.stringify(recentLoginIds(readJson(localStorage, 'recent_login_ids'), id)));
    localStorage.setItem('scada_last_session', JSON.stringify({ auth: 'true', project, user: id }));
    set({ signedIn: true, user: id, mode, project: project ?? get().project, notice: null });
    return null;
  },

  signOut: async () => {
    const { user } = get();
    await logout(user ?? '', clientId());
    setApiToken(null);
    clearWindowKeys();
    set({ signedIn: false, user: null, notice: null });
    emit('scada-logout-broadcast', { user });
  },

  restore: async () => {
    const token = sessionStorage.getItem(TOKEN_KEY);
    const user = sessionStorage.getItem('scada_user');
    if (sessionStorage.getItem('scada_auth') === 'true' && token && user) {
      setApiToken(token);
      if (await sessionAlive()) {
        const mode = sessionStorage.getItem('scada_mode') === 'edit' ? 'edit' : 'monitoring';
        set({ signedIn: true, user, mode, restoring: false });
        return;
      }
      // An expired or unreadable record is dropped.
      setApiToken(null);
      clearWindowKeys();
    }
    // A window another one opened signs in with the session handed over.
    const key = handoverKey(isDesktop(), windowLabel(), location.search);
    if (key) {
      const got = await receiveHandover(key, clientId());
      if (got) {
        keepSession(got.token, got.user, 'monitoring', got.project);
        set({ signedIn: true, user: got.user, mode: 'monitoring', project: got.project ?? get().project, restoring: false, notice: null });
        return;
      }
      set({ restoring: false, notice: 'auth.handover.failed' });
      return;
    }
    set({ restoring: false });
  },

  sessionLost: () => {
    if (!get().signedIn) return;
    clearWindowKeys();
    set({ signedIn: false, user: null, notice: 'auth.session.lost' });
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

// One verdict of the API client ends the window's session.
onSessionLost(() => useAuthStore.getState().sessionLost());

// While signed in, this window answers the windows it opens.
const answering = createStore<{ stop: (() => void) | null }>(() => ({ stop: null }));
const signedInUser = () => {
  const a = useAuthStore.getState();
  return a.signedIn && a.user ? { user: a.user, project: a.project } : null;
};
useAuthStore.subscribe((s, prev) => {
  if (s.signedIn === prev.signedIn) return;
  answering.getState().stop?.();
  answering.setState({ stop: s.signedIn ? answerHandoverRequests(signedInUser) : null });
});
