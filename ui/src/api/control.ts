// Control writes from the pages. The server applies the tag's own write
// expression and records the write in its control log under the signed-in
// session's account (or the user the desktop page names).
import type { ControlGrant, ReplyKind } from '../pages/control';
import { replyKind, servedByWebServer } from '../pages/control';
import { isDesktop } from '../bridge';
import { request, type Envelope } from './client';

export interface ControlReply {
  kind: ReplyKind;
  message: string | null;
  /** The control route answered, so the server's control log has the write (the sign-in check's refusals come before it). */
  audited?: boolean;
}

/**
 * POST /api/control; throws ApiError(0) when no answer came. `user` names who
 * acted where the page holds no server session (the desktop program): the
 * server's control log records it.
 */
export async function postControl(group: string, id: string, value: number | string, user?: string): Promise<ControlReply> {
  const body = user ? { type: group, id, value, user } : { type: group, id, value };
  const r = await request<Envelope>('POST', '/control', { body, timeoutMs: 10000 });
  const b = r.body;
  return {
    kind: replyKind(r.status, b),
    message: b && typeof b.message === 'string' && b.message !== '' ? b.message : null,
    audited: r.status < 400 && !!b && typeof b.status === 'string',
  };
}

/**
 * What the server grants this session: the session route names the account's
 * role as it stands now (the core server's callers hold no session, so it
 * names none there and control stays offered). The web server's status tells
 * its control switch, which counts only when this page came from that server
 * (the desktop program's windows write through the loopback server).
 */
export async function controlGrant(): Promise<ControlGrant> {
  const [probe, web] = await Promise.allSettled([
    request<{ role?: unknown }>('POST', '/heartbeat/session', { body: {}, timeoutMs: 5000 }),
    request<Envelope>('GET', '/web-server/status', { timeoutMs: 5000 }),
  ]);
  let account: boolean | null = null;
  if (probe.status === 'fulfilled') {
    const role = probe.value.body?.role;
    account = probe.value.status === 401 || probe.value.status === 403 ? false : typeof role === 'string' ? role === 'control' || role === 'admin' : true;
  }
  let webSwitch: boolean | null = null;
  if (web.status === 'fulfilled' && web.value.status === 200 && web.value.body) {
    const b = web.value.body;
    const loc = globalThis.location;
    if (!isDesktop() && loc && servedByWebServer(b, loc.port, loc.protocol) && typeof b.allowControl === 'boolean') webSwitch = b.allowControl;
  }
  return { account, webSwitch };
}
