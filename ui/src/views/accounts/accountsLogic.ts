// Accounts, passwords and logs as the dialogs decide them: the checks before
// a save, which actions a signed-in account is offered, and the filters,
// counts and searches of the sign-in and control logs. The server checks
// every right again; what is offered here only spares the refusal.
import type { Permissions } from '../../api/accounts';
import type { LogEntry } from '../../api/accounts';
import { request } from '../../api/client';
import { t } from '../../messages';
import '../../messages/accounts';

export const ADMIN_ID = 'admin';
export const DEFAULT_PERMISSIONS: Permissions = { monitoring: true, control: false, admin: false };

export const isBuiltInAdmin = (userId: string) => userId.toLowerCase() === ADMIN_ID;

/** Why a new account cannot be saved, or null. */
export function newAccountProblem(userId: string, password: string, confirm: string): string | null {
  if (!userId.trim()) return t('acc.needId');
  if (!password) return t('acc.needPassword');
  if (password !== confirm) return t('acc.mismatch');
  return null;
}

/** Why the own password change cannot be sent, or null. */
export function ownPasswordProblem(current: string, next: string, again: string): string | null {
  if (!current || !next || !again) return t('acc.pw.allFields');
  if (next !== again) return t('acc.pw.newMismatch');
  return null;
}

/** Why the password section of the account editor cannot be sent, or null (null too when it is left empty). */
export function editPasswordProblem(current: string, next: string, again: string): string | null {
  if (!current && !next && !again) return null;
  if (next !== again) return t('acc.mismatch');
  if (!current || !next) return t('acc.pw.allFields');
  return null;
}

export type Role = 'admin' | 'control' | 'monitoring' | 'none';

/** The role of a session as the server names it; no role at all (the PC's own windows) counts as full rights. */
export function roleOf(name: unknown): Role {
  if (name === undefined || name === null) return 'admin';
  return name === 'monitoring' || name === 'control' || name === 'admin' ? name : 'none';
}

export interface Actions {
  /** Acknowledge alarms. */
  acknowledge: boolean;
  /** Write values to devices and tags. */
  control: boolean;
  /** Change alarm rules, compact the database, change settings. */
  configure: boolean;
  /** Manage accounts: the built-in administrator account only. */
  accounts: boolean;
}

export function actionsFor(role: Role, userId: string | null): Actions {
  return {
    acknowledge: role !== 'none',
    control: role === 'control' || role === 'admin',
    configure: role === 'admin',
    accounts: role === 'admin' && userId !== null && isBuiltInAdmin(userId),
  };
}

// ------------------------------------------------------------------ logs

export const LOG_LIMIT = 500;
const str = (v: unknown) => (v === undefined || v === null ? '' : String(v));

export type AccessFilter = 'all' | 'LOGIN' | 'LOGOUT';

export const modeText = (mode: unknown) => t(mode === 'edit' ? 'acc.log.modeEdit' : 'acc.log.modeMonitor');
export const clientText = (e: LogEntry) => `${e.isDesktop === true ? t('acc.log.desktop') : t('acc.log.web')}${e.clientId ? ` (${str(e.clientId)})` : ''}`;

export function accessCounts(logs: readonly LogEntry[]): { all: number; login: number; logout: number } {
  return { all: logs.length, login: logs.filter((l) => l.action === 'LOGIN').length, logout: logs.filter((l) => l.action === 'LOGOUT').length };
}

export function visibleAccess(logs: readonly LogEntry[], filter: AccessFilter, search: string): LogEntry[] {
  const q = search.trim().toLowerCase();
  return logs.filter(
    (l) =>
      (filter === 'all' || l.action === filter) &&
      (q === '' || [str(l.user_id), str(l.timestamp), modeText(l.mode), str(l.mode)].some((f) => f.toLowerCase().includes(q))),
  );
}

export type TagTypeFilter = 'all' | 'BO' | 'AO' | 'VD' | 'VA';

export function controlCounts(logs: readonly LogEntry[]): { all: number; digital: number; analog: number } {
  return { all: logs.length, digital: logs.filter((l) => l.tag_type === 'BO').length, analog: logs.filter((l) => l.tag_type === 'AO').length };
}

export function visibleControl(logs: readonly LogEntry[], filter: TagTypeFilter, search: string): LogEntry[] {
  const q = search.trim().toLowerCase();
  return logs.filter(
    (l) =>
      (filter === 'all' || l.tag_type === filter) &&
      (q === '' || [str(l.tag_id), str(l.user_id), str(l.timestamp), str(l.tag_type)].some((f) => f.toLowerCase().includes(q))),
  );
}

/** A logged value, "—" when empty. */
export function valueText(v: unknown): string {
  const s = str(v);
  return s === '' ? '—' : s;
}

/** The role the server gives this window's session (asked once per call). */
export async function sessionRole(): Promise<Role> {
  try {
    const r = await request<{ role?: unknown }>('POST', '/heartbeat/session', { body: {}, timeoutMs: 5000 });
    if (r.status === 401 || r.status === 403) return 'none';
    return roleOf(r.body?.role);
  } catch {
    return 'none';
  }
}
