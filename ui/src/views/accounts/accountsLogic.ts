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

// ------------------------------------------------------------------ dashboard

export interface Figures {
  cpu_usage: number;
  memory_mb: number;
}

export interface FileHash {
  file: string;
  sha256: string;
  size: number | null;
}

const finiteOr0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);

/** The desktop program's telemetry reply; anything unreadable counts as 0. */
export function telemetryFigures(reply: unknown): Figures {
  const r = reply && typeof reply === 'object' ? (reply as Record<string, unknown>) : {};
  return { cpu_usage: finiteOr0(r.cpu_usage), memory_mb: finiteOr0(r.memory_mb) };
}

/** The integrity reply's rows: those naming a file, by file name. */
export function fileHashes(reply: unknown): FileHash[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((h): h is Record<string, unknown> => !!h && typeof h === 'object' && typeof (h as Record<string, unknown>).file === 'string')
    .map((h) => ({
      file: String(h.file),
      sha256: typeof h.sha256 === 'string' && /^[0-9a-f]{64}$/.test(h.sha256) ? h.sha256 : '',
      size: typeof h.size === 'number' && Number.isFinite(h.size) ? h.size : null,
    }))
    .sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : 0));
}

/** A file size for people: bytes, KB or MB with one decimal. */
export function sizeText(bytes: number | null): string {
  if (bytes === null) return '—';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

// ------------------------------------------------------------------ profile

/** The rights a role carries as the server applies them: each right includes the ones below it. */
export function rightsOf(role: Role): Permissions {
  return { monitoring: role !== 'none', control: role === 'control' || role === 'admin', admin: role === 'admin' };
}

/** The times of a user's two latest sign-ins in a newest-first access log: this one and the one before. */
export function signInsOf(logs: readonly LogEntry[], userId: string): { latest: string | null; previous: string | null } {
  const times = logs.filter((l) => l.action === 'LOGIN' && str(l.user_id) === userId).map((l) => str(l.timestamp));
  return { latest: times[0] ?? null, previous: times[1] ?? null };
}
