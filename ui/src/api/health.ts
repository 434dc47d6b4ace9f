// The server's health probe.
import { request } from './client';

export interface Health {
  status?: string;
  version?: string;
  pid?: number;
  api_schema?: number;
}

/** The health reply, or null without an answer. */
export async function getHealth(timeoutMs = 2500): Promise<Health | null> {
  try {
    const r = await request<Health>('GET', '/health', { fromOrigin: true, timeoutMs });
    return r.status === 200 && r.body ? r.body : null;
  } catch {
    return null;
  }
}
