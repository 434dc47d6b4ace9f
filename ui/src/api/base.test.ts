import { describe, expect, it } from 'vitest';
import { backendPort, browserBase, desktopBase } from './base';

describe('backend address', () => {
  it.each<[unknown, number]>([
    [undefined, 5001],
    [0, 5001],
    [-3, 5001],
    ['abc', 5001],
    [1.5, 5001],
    [70000, 5001],
    [6123, 6123],
    ['6123', 6123],
  ])('port global %j gives %i', (g, port) => expect(backendPort(g)).toBe(port));

  it('desktop pages use the loopback server', () => {
    expect(desktopBase(5001)).toEqual({
      api: 'http://127.0.0.1:5001/api',
      origin: 'http://127.0.0.1:5001',
      ws: 'ws://127.0.0.1:5001',
    });
  });

  it.each([
    [{ protocol: 'http:', host: '10.0.0.5' }, 'http://10.0.0.5/api', 'ws://10.0.0.5'],
    [{ protocol: 'https:', host: 'scada.local:8443' }, 'https://scada.local:8443/api', 'wss://scada.local:8443'],
  ])('browser pages use their own origin %j', (loc, api, ws) => {
    const b = browserBase(loc);
    expect(b.api).toBe(api);
    expect(b.ws).toBe(ws);
  });
});
