// The page side of the desktop bridge. In the desktop program the page talks
// to the host through WebKit's script message handler "ombrel":
//   page -> host  {kind:"invoke", id, cmd, args} | {kind:"emit", event, payload}
//   host -> page  window.__ombrelBridge.reply(id, ok, value)
//                 window.__ombrelBridge.event(name, payload)
// The host also sets window.__OMBREL_WINDOW_LABEL__ and __SCADA_BACKEND_PORT__
// at page load. In a LAN browser there is no host: commands are refused with
// DesktopUnavailable, and events reach other windows of the same origin over
// a BroadcastChannel.
import { createStore } from 'zustand/vanilla';
import { commandName, namedArgs } from './commands';

type Listener = (payload: unknown) => void;

interface HostHandler {
  postMessage(message: string): void;
}

interface BridgeState {
  nextId: number;
  pending: Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>;
  listeners: Map<string, Set<Listener>>;
  channel: BroadcastChannel | null;
}

const bridgeStore = createStore<BridgeState>(() => ({
  nextId: 1,
  pending: new Map(),
  listeners: new Map(),
  channel: null,
}));

export class DesktopUnavailable extends Error {
  constructor(command: string) {
    super(`desktop command ${command} is not available in a browser`);
    this.name = 'DesktopUnavailable';
  }
}

function host(): HostHandler | null {
  const w = globalThis as unknown as { webkit?: { messageHandlers?: { ombrel?: HostHandler } } };
  return w.webkit?.messageHandlers?.ombrel ?? null;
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

// The host's entry points; installed once when the module loads in a page.
if (typeof window !== 'undefined') {
  (window as unknown as { __ombrelBridge: unknown }).__ombrelBridge = {
    reply(id: number, ok: boolean, value: unknown) {
      const p = bridgeStore.getState().pending.get(id);
      if (!p) return;
      bridgeStore.getState().pending.delete(id);
      if (ok) p.resolve(value);
      else p.reject(new Error(typeof value === 'string' ? value : JSON.stringify(value)));
    },
    event(name: string, payload: unknown) {
      deliver(name, payload);
    },
  };
}

/** Calls a desktop command (kebab or snake case name) with positional arguments. */
export function invoke<T = unknown>(name: string, ...args: unknown[]): Promise<T> {
  const cmd = commandName(name);
  const h = host();
  if (!h) return Promise.reject(new DesktopUnavailable(cmd));
  const id = bridgeStore.getState().nextId;
  bridgeStore.setState({ nextId: id + 1 });
  return new Promise<T>((resolve, reject) => {
    bridgeStore.getState().pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    try {
      h.postMessage(JSON.stringify({ kind: 'invoke', id, cmd, args: namedArgs(cmd, args) }));
    } catch (e) {
      bridgeStore.getState().pending.delete(id);
      reject(e instanceof Error ? e : new Error(String(e)));
    }
  });
}

/** Fire and forget: errors, and the absence of a desktop program, are ignored. */
export function invokeQuiet(name: string, ...args: unknown[]): void {
  invoke(name, ...args).catch(() => undefined);
}

/** Listens to a desktop event (or a cross-window event in a browser). */
export function listen(name: string, fn: Listener): () => void {
  channel();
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
    try {
      h.postMessage(JSON.stringify({ kind: 'emit', event: name, payload: payload ?? null }));
    } catch {
      /* the host went away: nobody to tell */
    }
    return;
  }
  channel()?.postMessage({ event: name, payload: payload ?? null });
}
