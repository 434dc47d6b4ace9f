// The one place that calls fetch: the backend base, the session token sent
// in the "x-ombrel-token" header (never in an address), time-outs, the JSON
// envelope, and the one decision that a session is lost.
import { createStore } from 'zustand/vanilla';
import { isDesktop } from '../bridge';
import { backendPort, browserBase, desktopBase, type BackendBase } from './base';

interface ApiSession {
  token: string | null;
  /** The API base handed to a worker, which has no page globals of its own. */
  apiUrl: string | null;
  /** Bumped each time the server refuses this window's session; sign-in follows it. */
  lost: number;
}

/** The session token of this window, set by sign-in. */
export const apiSession = createStore<ApiSession>(() => ({ token: null, apiUrl: null, lost: 0 }));

export function setApiToken(token: string | null): void {
  apiSession.setState({ token });
}

/**
 * The session is lost when the server answers 401 to a request that carried
 * this window's token, and the token is still the current one (a reply to a
 * request of an earlier session changes nothing). Routes that check a
 * password or a one-use token answer 401 for a wrong one: they carry no
 * session and never count.
 */
export function sessionLostBy(httpStatus: number, sentToken: string | null, currentToken: string | null): boolean {
  return httpStatus === 401 && sentToken !== null && sentToken === currentToken;
}

function noteReply(httpStatus: number, sentToken: string | null): void {
  const s = apiSession.getState();
  // The token goes at once, so the requests still under way do not repeat
  // the verdict and nothing more is sent in the lost session's name.
  if (sessionLostBy(httpStatus, sentToken, s.token)) apiSession.setState({ token: null, lost: s.lost + 1 });
}

/** Calls fn each time the session of this window is lost; returns the unsubscribe function. */
export function onSessionLost(fn: () => void): () => void {
  return apiSession.subscribe((s, prev) => {
    if (s.lost !== prev.lost) fn();
  });
}

export function useApiUrl(apiUrl: string | null): void {
  apiSession.setState({ apiUrl });
}

export function backendBase(): BackendBase {
  const fixed = apiSession.getState().apiUrl;
  if (fixed) {
    const origin = fixed.replace(/\/api\/?$/, '');
    return { api: `${origin}/api`, origin, ws: origin.replace(/^http/, 'ws') };
  }
  if (isDesktop()) return desktopBase(backendPort((globalThis as { __SCADA_BACKEND_PORT__?: unknown }).__SCADA_BACKEND_PORT__));
  return browserBase(globalThis.location);
}

export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number, // 0: no answer
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

export interface ApiReply<T> {
  status: number;
  body: T;
}

export interface RequestOptions {
  body?: unknown;
  timeoutMs?: number;
  headers?: Record<string, string>;
  signal?: AbortSignal;
  /** Address relative to the origin instead of ".../api". */
  fromOrigin?: boolean;
}

export function authHeaders(extra?: Record<string, string>): Record<string, string> {
  const h: Record<string, string> = { ...(extra ?? {}) };
  const token = apiSession.getState().token;
  if (token) h['x-ombrel-token'] = token;
  return h;
}

function url(path: string, fromOrigin?: boolean): string {
  const b = backendBase();
  return (fromOrigin ? b.origin : b.api) + path;
}

/** One request; the reply body parsed as JSON (null when it is not JSON). Throws ApiError(0) without an answer. */
export async function request<T = unknown>(method: string, path: string, opts: RequestOptions = {}): Promise<ApiReply<T>> {
  const ctl = new AbortController();
  const timer = opts.timeoutMs ? setTimeout(() => ctl.abort(), opts.timeoutMs) : undefined;
  const onAbort = () => ctl.abort();
  opts.signal?.addEventListener('abort', onAbort);
  try {
    const sentToken = apiSession.getState().token;
    const headers = authHeaders(opts.headers);
    let body: string | undefined;
    if (opts.body !== undefined) {
      headers['content-type'] = 'application/json';
      body = JSON.stringify(opts.body);
    }
    const res = await fetch(url(path, opts.fromOrigin), { method, headers, body, signal: ctl.signal, cache: 'no-store' });
    noteReply(res.status, sentToken);
    const text = await res.text();
    let parsed: unknown = null;
    try {
      parsed = text ? JSON.parse(text) : null;
    } catch {
      parsed = null;
    }
    return { status: res.status, body: parsed as T };
  } catch (e) {
    throw new ApiError(e instanceof Error ? e.message : String(e), 0);
  } finally {
    if (timer) clearTimeout(timer);
    opts.signal?.removeEventListener('abort', onAbort);
  }
}

export interface Envelope {
  status?: string;
  message?: string;
  [k: string]: unknown;
}

/** A request whose JSON envelope must say "success"; otherwise ApiError with the server's message. */
export async function call<T extends Envelope = Envelope>(method: string, path: string, opts: RequestOptions = {}): Promise<T> {
  const r = await request<T>(method, path, opts);
  const b = r.body;
  if (r.status >= 400 || !b || (typeof b === 'object' && 'status' in b && b.status !== 'success')) {
    const msg = b && typeof b === 'object' && typeof b.message === 'string' ? b.message : `HTTP ${r.status}`;
    throw new ApiError(msg, r.status);
  }
  return b;
}

/**
 * Opens a server-sent event stream with the session header (EventSource
 * cannot send headers). Calls onOpen once the reply arrives, onData for each
 * event's data, and resolves when the stream ends; rejects on failure.
 */
export async function openEventStream(
  path: string,
  onOpen: () => void,
  onData: (data: string) => void,
  signal: AbortSignal,
  openTimeoutMs: number,
): Promise<void> {
  const ctl = new AbortController();
  const onAbort = () => ctl.abort();
  signal.addEventListener('abort', onAbort);
  const timer = setTimeout(() => ctl.abort(), openTimeoutMs);
  try {
    const sentToken = apiSession.getState().token;
    const res = await fetch(url(path), { headers: authHeaders({ Accept: 'text/event-stream' }), signal: ctl.signal, cache: 'no-store' });
    clearTimeout(timer);
    noteReply(res.status, sentToken);
    if (!res.ok || !res.body || !(res.headers.get('content-type') ?? '').includes('text/event-stream'))
      throw new ApiError(`event stream refused: HTTP ${res.status}`, res.status);
    onOpen();
    const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
    let buf = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      buf += value;
      for (let end = buf.indexOf('\n\n'); end >= 0; end = buf.indexOf('\n\n')) {
        const block = buf.slice(0, end);
        buf = buf.slice(end + 2);
        const data = block
          .split('\n')
          .filter((l) => l.startsWith('data:'))
          .map((l) => l.slice(5).replace(/^ /, ''))
          .join('\n');
        if (data) onData(data);
      }
    }
  } catch (e) {
    if (e instanceof ApiError) throw e;
    throw new ApiError(e instanceof Error ? e.message : String(e), 0);
  } finally {
    clearTimeout(timer);
    signal.removeEventListener('abort', onAbort);
  }
}

/** A WebSocket on the backend (desktop: the loopback server, which needs no token). */
export function openSocket(path: string): WebSocket {
  return new WebSocket(backendBase().ws + path);
}
