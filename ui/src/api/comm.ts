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
