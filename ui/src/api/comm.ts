// Communication status of the field-device links.
import { request } from './client';

export interface CommStatus {
  connected?: boolean;
  fail_count?: number;
  error?: string;
  protocol?: string;
}

export async function getCommStatus(): Promise<CommStatus | null> {
  try {
    const r = await request<CommStatus>('GET', '/comm-status', { timeoutMs: 4000 });
    return r.status === 200 && r.body && typeof r.body === 'object' ? r.body : null;
  } catch {
    return null;
  }
}

/** The recent communication events of the field-device engines, newest first. */
export async function getCommEvents(): Promise<unknown> {
  const r = await request<unknown>('GET', '/comm-events', { timeoutMs: 4000 });
  if (r.status !== 200) throw new Error(`HTTP ${r.status}`);
  return r.body;
}

/** Asks the Modbus engine to poll every device now. */
export async function forcePoll(): Promise<void> {
  await request('POST', '/modbus/force-poll', { timeoutMs: 10000 });
}
