// Where the pages find the backend: the loopback server at the host-given
// port in the desktop program, the serving origin in a LAN browser.

export const DEFAULT_BACKEND_PORT = 5001;

export interface BackendBase {
  api: string; // ".../api"
  origin: string; // scheme://host:port, for /health and /ws/...
  ws: string; // ws(s)://host:port
}

/** The desktop pages' port: the page global when it is a positive number, else 5001. */
export function backendPort(global: unknown): number {
  const n = typeof global === 'string' ? Number(global) : global;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 && n < 65536 ? n : DEFAULT_BACKEND_PORT;
}

export function desktopBase(port: number): BackendBase {
  const origin = `http://127.0.0.1:${port}`;
  return { api: `${origin}/api`, origin, ws: `ws://127.0.0.1:${port}` };
}

/** The browser base from the page's own address. */
export function browserBase(loc: { protocol: string; host: string }): BackendBase {
  const origin = `${loc.protocol}//${loc.host}`;
  const ws = `${loc.protocol === 'https:' ? 'wss' : 'ws'}://${loc.host}`;
  return { api: `${origin}/api`, origin, ws };
}
