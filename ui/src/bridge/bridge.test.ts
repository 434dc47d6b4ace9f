import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

type Bridge = typeof import('./bridge');
let bridge: Bridge;
const posted: Array<Record<string, unknown>> = [];
const host = () => (globalThis as unknown as { __ombrelBridge: { reply: (id: number, ok: boolean, v: unknown) => void; event: (n: string, p: unknown) => void } }).__ombrelBridge;

beforeAll(async () => {
  vi.stubGlobal('window', globalThis);
  bridge = await import('./bridge');
});

afterEach(() => {
  posted.length = 0;
  delete (globalThis as { webkit?: unknown }).webkit;
});

function installHost() {
  (globalThis as { webkit?: unknown }).webkit = {
    messageHandlers: { ombrel: { postMessage: (t: string) => posted.push(JSON.parse(t) as Record<string, unknown>) } },
  };
}

describe('desktop bridge', () => {
  it('refuses commands in a browser', async () => {
    expect(bridge.isDesktop()).toBe(false);
    await expect(bridge.invoke('get-app-version')).rejects.toBeInstanceOf(bridge.DesktopUnavailable);
    expect(() => bridge.invokeQuiet('close-window')).not.toThrow();
  });

  it('posts snake-case commands with named arguments and settles on the host reply', async () => {
    installHost();
    const read = bridge.invoke<string>('read-project-file', '/p', 'pages.spg');
    const failing = bridge.invoke('write_project_file', '/p', 'x.proj', '{}');
    expect(posted.map((m) => [m.kind, m.cmd, m.args])).toEqual([
      ['invoke', 'read_project_file', { projectPath: '/p', filename: 'pages.spg' }],
      ['invoke', 'write_project_file', { projectPath: '/p', filename: 'x.proj', dataString: '{}' }],
    ]);
    host().reply(posted[1].id as number, false, 'disk full');
    host().reply(posted[0].id as number, true, '[]');
    await expect(read).resolves.toBe('[]');
    await expect(failing).rejects.toThrow('disk full');
  });

  it('hands host events to listeners until they stop listening', () => {
    installHost();
    const got: unknown[] = [];
    const stop = bridge.listen('tag-updates', (p) => got.push(p));
    host().event('tag-updates', { tags: [{ key: 'A', value: 1 }] });
    stop();
    host().event('tag-updates', { tags: [] });
    expect(got).toEqual([{ tags: [{ key: 'A', value: 1 }] }]);
    bridge.emit('scada-logout-broadcast', { user: 'admin' });
    expect(posted.at(-1)).toEqual({ kind: 'emit', event: 'scada-logout-broadcast', payload: { user: 'admin' } });
  });
});
