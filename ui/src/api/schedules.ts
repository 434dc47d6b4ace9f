// Weekly schedules of tags, one per tag id.
import { call, type Envelope } from './client';

export interface StoredSchedule {
  id: string;
  data: unknown;
  enabled: boolean;
}

export async function getSchedules(): Promise<StoredSchedule[]> {
  const r = await call<Envelope & { schedules?: unknown }>('GET', '/schedules', { timeoutMs: 10000 });
  return Array.isArray(r.schedules) ? (r.schedules as StoredSchedule[]) : [];
}

export async function getSchedule(id: string): Promise<StoredSchedule | null> {
  const r = await call<Envelope & { schedule?: StoredSchedule }>('GET', `/schedule/${encodeURIComponent(id)}`, { timeoutMs: 10000 });
  return r.schedule ?? null;
}

export async function saveSchedule(s: StoredSchedule): Promise<void> {
  await call('POST', '/schedule', { body: s, timeoutMs: 10000 });
}

export async function deleteSchedule(id: string): Promise<void> {
  await call('DELETE', `/schedule/${encodeURIComponent(id)}`, { timeoutMs: 10000 });
}
