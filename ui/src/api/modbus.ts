// The native Modbus engine's start and restart.
import { request } from './client';

/** Whether the engine runs after the call (by `success`, else by the HTTP status). */
export async function startNativeEngine(restart: boolean): Promise<boolean> {
  try {
    const r = await request<{ success?: boolean }>('POST', restart ? '/modbus/engine/restart' : '/modbus/engine/start', { timeoutMs: 15000 });
    return typeof r.body?.success === 'boolean' ? r.body.success : r.status < 400;
  } catch {
    return false;
  }
}
