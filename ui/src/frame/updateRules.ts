// What the update menu and the update dialog show: pure rules over the
// update check's answer and the versions the user put off or skipped.

export interface UpdateCheck {
  hasUpdate: boolean;
  currentVersion: string;
  latestVersion?: string;
  error?: string;
  /** The user asked for this check. */
  _manual?: boolean;
}

export interface MenuUpdate {
  current: string;
  latest: string;
}

export type UpdatePhase = 'available' | 'downloading' | 'installing' | 'downloaded';

export interface UpdatePrompt {
  check: UpdateCheck;
  phase: UpdatePhase;
  percent: number;
  /** A failed download: the first line of the failure offer. */
  failure: string | null;
}

/** What the "업데이트" menu shows: only for a known newer version that was not put off. */
export function menuUpdate(check: UpdateCheck | null, ignored: string | null): MenuUpdate | null {
  if (!check?.hasUpdate || !check.latestVersion) return null;
  if (ignored !== null && ignored === check.latestVersion) return null;
  return { current: check.currentVersion, latest: check.latestVersion };
}

/** Whether "show-update-prompt" opens the dialog: a skipped version only when the user asked. */
export function promptOpens(check: UpdateCheck | null, skipped: string | null): boolean {
  if (!check?.hasUpdate || !check.latestVersion) return false;
  return check._manual === true || check.latestVersion !== skipped;
}

/** The dialog's phase after a progress event: 100 % means the installer runs. */
export function phaseAfterProgress(phase: UpdatePhase, percent: number): UpdatePhase {
  if (phase === 'installing') return phase;
  return percent >= 100 ? 'installing' : 'downloading';
}

/** The check answer of the desktop command, or null for anything else. */
export function asUpdateCheck(v: unknown): UpdateCheck | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (typeof o.hasUpdate !== 'boolean') return null;
  return {
    hasUpdate: o.hasUpdate,
    currentVersion: typeof o.currentVersion === 'string' ? o.currentVersion : '',
    latestVersion: typeof o.latestVersion === 'string' ? o.latestVersion : undefined,
    error: typeof o.error === 'string' ? o.error : undefined,
    _manual: o._manual === true,
  };
}

