// The known program update: the answer of the update check, the "업데이트"
// menu it shows, the update dialog's state and the download and restart that
// the dialog and the menu start.
import { create } from 'zustand';
import { useAuthStore } from '../auth/authStore';
import { invoke, isDesktop, listen } from '../bridge';
import { showToast } from '../live/toast';
import { t } from '../messages';
import { openExternal } from './external';
import { installerAddress } from './versions';
import { asUpdateCheck, menuUpdate, phaseAfterProgress, promptOpens, type MenuUpdate, type UpdateCheck, type UpdatePrompt } from './updateRules';

export type { MenuUpdate, UpdateCheck, UpdatePhase, UpdatePrompt } from './updateRules';

/** The version the user put off with "나중에" in the menu. */
export const IGNORED_UPDATE_KEY = 'ignored_update_version';
/** The version the user skipped in the update dialog. */
export const SKIPPED_UPDATE_KEY = 'ombrel-skip-update-version';
export const UPDATE_AUTOLOGIN_KEY = 'scada_update_autologin';
const AUTOLOGIN_MS = 5 * 60_000;

const stored = (key: string): string | null => (typeof localStorage !== 'undefined' ? localStorage.getItem(key) : null);

interface UpdateStore {
  check: UpdateCheck | null;
  ignored: string | null;
  /** What the menu bar reads. */
  menu: MenuUpdate | null;
  prompt: UpdatePrompt | null;
  setCheck: (c: UpdateCheck | null) => void;
  /** "나중에" in the menu: the version is put off in every window. */
  dismiss: () => void;
  /** Another window put a version off. */
  reloadIgnored: () => void;
  openPrompt: (c: UpdateCheck) => void;
  closePrompt: () => void;
  progress: (percent: number) => void;
  downloaded: () => void;
  setPrompt: (p: Partial<UpdatePrompt>) => void;
}

/** The open dialog, or a new one for the known update. */
function shownPrompt(s: Pick<UpdateStore, 'prompt' | 'check'>): UpdatePrompt | null {
  if (s.prompt) return s.prompt;
  return s.check?.hasUpdate ? { check: s.check, phase: 'available', percent: 0, failure: null } : null;
}

export const useUpdateStore = create<UpdateStore>((set, get) => ({
  check: null,
  ignored: stored(IGNORED_UPDATE_KEY),
  menu: null,
  prompt: null,
  setCheck: (check) => set({ check, menu: menuUpdate(check, get().ignored) }),
  dismiss: () => {
    const latest = get().check?.latestVersion;
    if (!latest) return;
    localStorage.setItem(IGNORED_UPDATE_KEY, latest);
    set({ ignored: latest, menu: null });
  },
  reloadIgnored: () => {
    const ignored = stored(IGNORED_UPDATE_KEY);
    set({ ignored, menu: menuUpdate(get().check, ignored) });
  },
  openPrompt: (check) => set({ prompt: { check, phase: 'available', percent: 0, failure: null } }),
  closePrompt: () => set({ prompt: null }),
  // A download started from the menu shows its progress in the dialog too.
  progress: (percent) => {
    const p = shownPrompt(get());
    if (p) set({ prompt: { ...p, percent, phase: phaseAfterProgress(p.phase, percent) } });
  },
  downloaded: () => {
    const p = shownPrompt(get());
    if (p) set({ prompt: { ...p, percent: 100, phase: 'installing' } });
  },
  setPrompt: (part) => {
    const p = get().prompt;
    if (p) set({ prompt: { ...p, ...part } });
  },
}));

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Asks the desktop program for an update; a found one is announced with "show-update-prompt". */
export async function checkForUpdate(manual: boolean): Promise<void> {
  if (!isDesktop()) {
    if (manual) showToast({ type: 'warning', message: t('cmd.desktopOnly') });
    return;
  }
  let r: UpdateCheck | null;
  try {
    r = asUpdateCheck(await invoke('check_for_update'));
  } catch (e) {
    if (manual) showToast({ type: 'error', message: t('upd.checkFailed', message(e)) });
    return;
  }
  if (!r) return;
  useUpdateStore.getState().setCheck(r);
  if (r.hasUpdate) window.dispatchEvent(new CustomEvent('show-update-prompt', { detail: { ...r, _manual: manual } }));
  else if (manual) {
    if (r.error) showToast({ type: 'error', message: t('upd.checkFailed', r.error) });
    else showToast({ type: 'success', message: t('upd.upToDate', r.currentVersion) });
  }
}

/** The menu's "업데이트 하기": the download straight away, told in a toast. */
export async function downloadFromMenu(): Promise<void> {
  try {
    const r = (await invoke<{ success?: boolean; error?: string; message?: string } | null>('download_update')) ?? {};
    if (r.success === false) showToast({ type: 'error', message: t('upd.downloadFailed', r.error ?? t('upd.unknownError')) });
    else showToast({ message: r.message ?? t('upd.browserDownload') });
  } catch (e) {
    showToast({ type: 'error', message: t('upd.downloadFailed', message(e)) });
  }
}

/** The dialog's "지금 업데이트": sign in again by itself after the restart, then download. */
export async function updateNow(): Promise<void> {
  const s = useUpdateStore.getState();
  const auth = useAuthStore.getState();
  if (auth.signedIn && auth.user)
    localStorage.setItem(UPDATE_AUTOLOGIN_KEY, JSON.stringify({ user: auth.user, project: auth.project, expires: Date.now() + AUTOLOGIN_MS }));
  s.setPrompt({ phase: 'downloading', percent: 0, failure: null });
  try {
    const r = (await invoke<{ success?: boolean; error?: string } | null>('download_update')) ?? {};
    if (r.success === false) {
      useUpdateStore.getState().setPrompt({ phase: 'available', failure: t('upd.failed', r.error || t('upd.unknownError')) });
      return;
    }
    if (useUpdateStore.getState().prompt?.phase !== 'installing') useUpdateStore.getState().setPrompt({ phase: 'downloaded', percent: 100 });
  } catch (e) {
    useUpdateStore.getState().setPrompt({ phase: 'available', failure: t('upd.error', message(e)) });
  }
}

/** After a failed download the user may fetch the installer by hand. */
export function openInstallerDownload(): void {
  const latest = useUpdateStore.getState().prompt?.check.latestVersion;
  useUpdateStore.getState().closePrompt();
  if (latest) void openExternal(installerAddress(latest)).catch(() => undefined);
}

export function restartNow(): void {
  invoke('install_update').catch((e) => showToast({ type: 'error', message: t('upd.error', message(e)) }));
}

export function skipVersion(): void {
  const latest = useUpdateStore.getState().prompt?.check.latestVersion;
  if (latest) localStorage.setItem(SKIPPED_UPDATE_KEY, latest);
  useUpdateStore.getState().closePrompt();
}

/** The dialog opens on "show-update-prompt" and follows the desktop program's download events. */
export function followUpdateEvents(): () => void {
  const onPrompt = (e: Event) => {
    const c = asUpdateCheck((e as CustomEvent).detail);
    if (!c || !promptOpens(c, stored(SKIPPED_UPDATE_KEY))) return;
    if (!useUpdateStore.getState().check) useUpdateStore.getState().setCheck(c);
    useUpdateStore.getState().openPrompt(c);
  };
  const onStorage = (e: StorageEvent) => {
    if (e.key === IGNORED_UPDATE_KEY) useUpdateStore.getState().reloadIgnored();
  };
  window.addEventListener('show-update-prompt', onPrompt);
  window.addEventListener('storage', onStorage);
  const stops = [
    listen('update-progress', (p) => {
      const n = Number(p);
      if (Number.isFinite(n)) useUpdateStore.getState().progress(Math.max(0, Math.min(100, Math.round(n))));
    }),
    listen('update-downloaded', () => useUpdateStore.getState().downloaded()),
  ];
  return () => {
    window.removeEventListener('show-update-prompt', onPrompt);
    window.removeEventListener('storage', onStorage);
    stops.forEach((s) => s());
  };
}
