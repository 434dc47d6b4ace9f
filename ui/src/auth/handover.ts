// Automatic sign-in of the windows a signed-in window opens. The opener
// remembers each window it opens; the opened window, having no session of
// its own, asks over the cross-window events under its key; the opener asks
// the server for a one-use token bound to the asking window's client id and
// hands it over; the opened window turns it into its own session. Nothing
// stored in the browser counts as signed in.
import { createStore } from 'zustand/vanilla';
import { issueHandover, redeemHandover } from '../api/auth';
import { emit, invoke, isDesktop, listen } from '../bridge';
import type { ProjectRef } from './authStore';
import { HANDOVER_WAIT_MS, REQUEST_EVERY_MS, expectWindow, randomId, takeExpected, tokenUsable, type Expected } from './handoverRules';

export const REQUEST_EVENT = 'scada-session-request';
export const HANDOVER_EVENT = 'scada-session-handover';

interface Request {
  key: string;
  clientId: string;
}

interface Handover extends Request {
  handover: string;
  expiresAt: number;
  user: string;
  project: ProjectRef | null;
}

const expected = createStore<{ list: Expected[] }>(() => ({ list: [] }));

function expectOpened(key: string): void {
  expected.setState({ list: expectWindow(expected.getState().list, key, Date.now()) });
}

/** Opens one page in a pop-out window that signs in by itself. */
export async function openPopoutWindow(pageId: string, projectPath: string): Promise<void> {
  if (isDesktop()) {
    expectOpened(`popout_${pageId}`);
    await invoke('open_popout_window', pageId, projectPath);
    return;
  }
  const nonce = randomId('n_');
  expectOpened(nonce);
  const q = new URLSearchParams({ popout: 'true', pageId, projectPath, handover: nonce });
  // No opener link: the browser would copy this window's storage, session
  // token included, into the new one; the new window gets its own session.
  window.open(`index.html?${q.toString()}#/monitor/graphic`, `popout_${pageId}`, 'noopener');
}

/** Opens the alarm window; in a browser it signs in by itself. */
export async function openAlarmWindow(): Promise<void> {
  if (isDesktop()) {
    await invoke('open_alarm_window');
    return;
  }
  const nonce = randomId('n_');
  expectOpened(nonce);
  window.open(`index.html?alarm=true&handover=${nonce}`, 'popout_alarm', 'noopener');
}

/** Opens the desktop program's viewer window on `projectJson`; it signs in by itself. */
export async function openViewerWindow(projectJson: string, command: 'launch_viewer_window' | 'open_power_monitoring_window' = 'launch_viewer_window'): Promise<void> {
  expectOpened(command === 'launch_viewer_window' ? 'viewer' : 'power_viewer');
  await invoke(command, projectJson);
}

/**
 * Answers the requests of the windows this one opened, while `who` names a
 * signed-in user; returns the function that stops answering. Meanwhile the
 * pop-out opener is also the page global `ombrelOpenPopout(pageId,
 * projectPath)`, as the save function is `ombrelForceSave`, for callers
 * outside the page's modules.
 */
export function answerHandoverRequests(who: () => { user: string; project: ProjectRef | null } | null): () => void {
  const g = window as unknown as { ombrelOpenPopout?: typeof openPopoutWindow };
  g.ombrelOpenPopout = openPopoutWindow;
  const stop = listen(REQUEST_EVENT, (payload) => {
    const r = payload as Partial<Request> | null;
    if (typeof r?.key !== 'string' || typeof r.clientId !== 'string') return;
    const me = who();
    if (!me) return;
    const { expected: wanted, rest } = takeExpected(expected.getState().list, r.key, Date.now());
    if (!wanted) return;
    expected.setState({ list: rest });
    const { key, clientId } = r as Request;
    issueHandover(clientId)
      .then((g) => {
        const h: Handover = { key, clientId, handover: g.handover, expiresAt: Date.now() + g.expiresInMs, user: me.user, project: me.project };
        emit(HANDOVER_EVENT, h);
      })
      .catch(() => undefined);
  });
  return () => {
    stop();
    if (g.ombrelOpenPopout === openPopoutWindow) delete g.ombrelOpenPopout;
  };
}

export interface HandedOver {
  token: string;
  user: string;
  project: ProjectRef | null;
}

/**
 * Asks for a handover under `key` and turns it into a session; null when no
 * opener answers within the wait or the server refuses the token.
 */
export function receiveHandover(key: string, clientId: string): Promise<HandedOver | null> {
  return new Promise((resolve) => {
    let done = false;
    const finish = (v: HandedOver | null) => {
      if (done) return;
      done = true;
      clearInterval(asking);
      clearTimeout(giveUp);
      stop();
      resolve(v);
    };
    const stop = listen(HANDOVER_EVENT, (payload) => {
      const h = payload as Partial<Handover> | null;
      if (!h || h.key !== key || h.clientId !== clientId || typeof h.handover !== 'string') return;
      if (!tokenUsable(h.expiresAt, Date.now())) return;
      const handover = h.handover;
      clearInterval(asking);
      redeemHandover(handover, clientId)
        .then((r) =>
          finish(typeof r.token === 'string' ? { token: r.token, user: r.user?.username ?? String(h.user ?? ''), project: h.project ?? null } : null),
        )
        .catch(() => finish(null));
    });
    const ask = () => emit(REQUEST_EVENT, { key, clientId } satisfies Request);
    const asking = setInterval(ask, REQUEST_EVERY_MS);
    const giveUp = setTimeout(() => finish(null), HANDOVER_WAIT_MS);
    ask();
  });
}
