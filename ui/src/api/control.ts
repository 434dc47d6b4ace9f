// Control writes from the pages. The server applies the tag's own write
// expression and records the write under the signed-in session's account.
import { request, type Envelope } from './client';

export interface ControlReply {
  ok: boolean;
  message: string | null;
}

/** POST /api/control; throws ApiError(0) when no answer came. */
export async function postControl(group: string, id: string, value: number | string): Promise<ControlReply> {
  const r = await request<Envelope>('POST', '/control', { body: { type: group, id, value }, timeoutMs: 10000 });
  const b = r.body;
  const ok = r.status < 400 && !!b && b.status === 'success';
  return { ok, message: b && typeof b.message === 'string' && b.message !== '' ? b.message : null };
}
