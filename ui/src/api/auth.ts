// Sign-in, sign-out, the session check of the login routes, and the session
// handover to windows this one opens.
import { apiSession, call, request, type Envelope } from './client';

export interface LoginBody {
  userId: string;
  password: string;
  clientId: string;
  isElectron: boolean;
  mode: string;
}

export interface LoginReply extends Envelope {
  token?: string;
  project_name?: string;
  user?: { username?: string; role?: string };
}

/** The login reply (any status); throws ApiError(0) when the server does not answer. */
export async function login(body: LoginBody): Promise<{ httpStatus: number; reply: LoginReply }> {
  const r = await request<LoginReply>('POST', '/login', { body, timeoutMs: 10000 });
  return { httpStatus: r.status, reply: r.body ?? {} };
}

/** Ends the session; the server revokes the token named in the Authorization header. */
export async function logout(userId: string, clientId: string): Promise<void> {
  const token = apiSession.getState().token;
  const headers: Record<string, string> = token ? { Authorization: `Bearer ${token}` } : {};
  await request('POST', '/logout', { body: { userId, clientId }, headers, timeoutMs: 5000 }).catch(() => undefined);
}

/** Whether the current token still opens a session (the LAN servers check it; the loopback server always says yes). */
export async function sessionAlive(): Promise<boolean> {
  try {
    const r = await request<Envelope>('POST', '/heartbeat/session', { timeoutMs: 5000 });
    return r.status === 200 && r.body?.status === 'success';
  } catch {
    return false;
  }
}

export interface HandoverGrant extends Envelope {
  handover: string;
  expiresInMs: number;
}

/** A one-use token for the window with `clientId`, from this window's session; throws ApiError when refused. */
export function issueHandover(clientId: string): Promise<HandoverGrant> {
  return call<HandoverGrant>('POST', '/session/handover', { body: { clientId }, timeoutMs: 5000 });
}

/** Turns a handed-over token into this window's own session; throws ApiError when refused. */
export function redeemHandover(handover: string, clientId: string): Promise<LoginReply> {
  return call<LoginReply>('POST', '/session/handover/redeem', { body: { handover, clientId }, timeoutMs: 5000 });
}
