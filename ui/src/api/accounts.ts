// Accounts, passwords and the server's sign-in and control logs.
import { call, request, type Envelope } from './client';

export interface Permissions {
  monitoring: boolean;
  control: boolean;
  admin: boolean;
}

export interface Account {
  id: number | string;
  userId: string;
  permissions: Permissions;
}

export async function getUsers(): Promise<Account[]> {
  const r = await call<Envelope & { users?: unknown }>('GET', '/users');
  return Array.isArray(r.users) ? (r.users as Account[]) : [];
}

export function createUser(userId: string, password: string, permissions: Permissions): Promise<Envelope> {
  return call('POST', '/users', { body: { userId, password, permissions } });
}

export function updateUser(oldId: string, userId: string, permissions: Permissions): Promise<Envelope> {
  return call('PUT', `/users/${encodeURIComponent(oldId)}`, { body: { userId, permissions } });
}

export function deleteUser(userId: string): Promise<Envelope> {
  return call('DELETE', `/users/${encodeURIComponent(userId)}`);
}

/** The server's answer as it came: null when no answer arrived. */
export async function changePassword(userId: string, currentPassword: string, newPassword: string): Promise<Envelope | null> {
  try {
    const r = await request<Envelope>('POST', '/auth/change-password', { body: { userId, currentPassword, newPassword }, timeoutMs: 15000 });
    return r.body ?? { status: 'error' };
  } catch {
    return null;
  }
}

export type LogEntry = Record<string, unknown>;

export async function getAccessLogs(): Promise<LogEntry[]> {
  const r = await call<Envelope & { logs?: unknown }>('GET', '/access-logs');
  return Array.isArray(r.logs) ? (r.logs as LogEntry[]) : [];
}

export async function getControlLogs(): Promise<LogEntry[]> {
  const r = await call<Envelope & { logs?: unknown }>('GET', '/control-logs');
  return Array.isArray(r.logs) ? (r.logs as LogEntry[]) : [];
}
