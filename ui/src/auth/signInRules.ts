// Pure rules of sign-in: the checks before asking the server, which modes a
// window may offer, where a signed-in user lands, and the list of recent
// user ids.
import type { MessageKey } from '../messages';

export const ADMIN_USER_ID = 'admin';

export interface SignInInput {
  userId: string;
  password: string;
  projectChosen: boolean;
  desktop: boolean;
}

/** The message key of the first failed check, or null. */
export function checkSignIn(i: SignInInput): MessageKey | null {
  if (i.desktop && !i.projectChosen) return 'auth.check.project';
  if (i.userId.trim() === '') return 'auth.check.userId';
  if (i.password === '') return 'auth.check.password';
  return null;
}

export type Mode = 'edit' | 'monitoring';

/**
 * The modes the sign-in screen offers. Editing writes project files, which
 * only the desktop program can do, so a browser is offered monitoring alone
 * rather than an editor whose work could never be saved.
 */
export function offeredModes(desktop: boolean): Mode[] {
  return desktop ? ['edit', 'monitoring'] : ['monitoring'];
}

/** Whether a signed-in window may be in edit mode: the administrator account, in the desktop program. */
export function canEdit(userId: string | null, desktop: boolean): boolean {
  return desktop && userId === ADMIN_USER_ID;
}

/** Where a signed-in user goes. */
export function landingRoute(userId: string, operationMode: boolean, mode: Mode, desktop = true): string {
  if (userId !== ADMIN_USER_ID) return '/monitor/graphic?viewer=true';
  if (operationMode || mode === 'monitoring' || !canEdit(userId, desktop)) return '/monitor/graphic';
  return '/edit/graphic';
}

/** The id first, duplicates removed, 5 kept. */
export function recentLoginIds(previous: unknown, userId: string): string[] {
  const list = Array.isArray(previous) ? previous.filter((x): x is string => typeof x === 'string') : [];
  return [userId, ...list.filter((x) => x !== userId)].slice(0, 5);
}
