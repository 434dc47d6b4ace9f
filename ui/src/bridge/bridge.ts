// The page side of the desktop bridge. In the desktop program the host
// installs window.__ombrelHost in the top frame of its own pages before any
// page script runs:
//   invoke(cmd, args) -> Promise   a desktop command, or a shell operation
//                                  ("plugin:<plug-in>|<operation>"); settles
//                                  with the host's reply (JSON value, or a
//                                  Uint8Array for byte replies) or rejects
//                                  with its error text
//   emit(event, payload)           an event to every window
// Events from the host arrive as DOM events named after the event, the
// payload as their detail. The host also sets __OMBREL_WINDOW_LABEL__ and
// __SCADA_BACKEND_PORT__. In a LAN browser there is no host: commands are
// refused with DesktopUnavailable, and events reach other windows of the same
// origin over a BroadcastChannel.
import { createStore } from 'zustand/vanilla';
import { commandName, namedArgs } from './commands';

type Listener = (payload: unknown) => void;

interface Host {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload: unknown): Promise<unknown>;
}

interface BridgeState {
  listeners: Map<string, Set<Listener>>;
  domNames: Set<string>;
  channel: BroadcastChannel | null;
}

const bridgeStore = createStore<BridgeState>(() => ({
  listeners: new Map(),
  domNames: new Set(),
  channel: null,
}));

export class DesktopUnavailable extends Error {
  constructor(command: string) {
    super(`desktop command ${command} is not available in a browser`);
    this.name = 'DesktopUnavailable';
  }
}

function host(): Host | null {
  const w = globalThis as unknown as { __ombrelHost?: Host };
  return w.__ombrelHost ?? null;
}

/** True when the desktop program hosts the page. */
export function isDesktop(): boolean {
  return host() !== null;
}

/** The window label: the host's, else "main" (a browser has no label). */
export function windowLabel(): string {
  const label = (globalThis as { __OMBREL_WINDOW_LABEL__?: unknown }).__OMBREL_WINDOW_LABEL__;
  return typeof label === 'string' && label !== '' ? label : 'main';
}

function deliver(name: string, payload: unknown): void {
  const set = bridgeStore.getState().listeners.get(name);
  if (!set) return;
  for (const fn of [...set]) {
    try {
      fn(payload);
    } catch (e) {
      console.error(`[bridge] listener of ${name} failed`, e);
    }
  }
}

function channel(): BroadcastChannel | null {
  const s = bridgeStore.getState();
  if (s.channel || typeof BroadcastChannel === 'undefined') return s.channel;
  const ch = new BroadcastChannel('ombrel-events');
  ch.onmessage = (m: MessageEvent) => {
    const d = m.data as { event?: unknown; payload?: unknown };
    if (typeof d?.event === 'string') deliver(d.event, d.payload);
  };
  bridgeStore.setState({ channel: ch });
  return ch;
}

// Host events are DOM events on the window; one DOM listener per name.
function listenToHost(name: string): void {
  const s = bridgeStore.getState();
  if (s.domNames.has(name) || typeof window === 'undefined' || typeof window.addEventListener !== 'function') return;
  s.domNames.add(name);
  window.addEventListener(name, (e: Event) => deliver(name, (e as CustomEvent).detail));
}

function asError(e: unknown): Error {
  if (e instanceof Error) return e;
  return new Error(typeof e === 'string' ? e : JSON.stringify(e));
}

/** Calls a desktop command (kebab or snake case name) with positional arguments. */
export function invoke<T = unknown>(name: string, ...args: unknown[]): Promise<T> {
  const cmd = commandName(name);
  const h = host();
  if (!h) return Promise.reject(new DesktopUnavailable(cmd));
  try {
    return h.invoke(cmd, namedArgs(cmd, args)).then(
      (v) => v as T,
      (e: unknown) => Promise.reject(asError(e)),
    );
  } catch (e) {
    return Promise.reject(asError(e));
  }
}

/** Fire and forget: errors, and the absence of a desktop program, are ignored. */
export function invokeQuiet(name: string, ...args: unknown[]): void {
  invoke(name, ...args).catch(() => undefined);
}

/** Listens to a desktop event (or a cross-window event in a browser). */
export function listen(name: string, fn: Listener): () => void {
  if (isDesktop()) listenToHost(name);
  else channel();
  const s = bridgeStore.getState();
  let set = s.listeners.get(name);
  if (!set) {
    set = new Set();
    s.listeners.set(name, set);
  }
  set.add(fn);
  return () => {
    bridgeStore.getState().listeners.get(name)?.delete(fn);
  };
}

/** Sends an event to the other windows. */
export function emit(name: string, payload?: unknown): void {
  const h = host();
  if (h) {
    h.emit(name, payload ?? null).catch(() => undefined);
    return;
  }
  channel()?.postMessage({ event: name, payload: payload ?? null });
}
