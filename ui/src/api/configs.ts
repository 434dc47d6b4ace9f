// Settings kept in the configs table.
import { call, type Envelope } from './client';

export async function getConfigs(): Promise<Record<string, unknown>> {
  const r = await call<Envelope & { data?: Record<string, unknown> }>('GET', '/configs', { timeoutMs: 5000 });
  return r.data && typeof r.data === 'object' ? r.data : {};
}

export async function saveConfigs(values: Record<string, unknown>): Promise<void> {
  await call('POST', '/configs', { body: values, timeoutMs: 5000 });
}
