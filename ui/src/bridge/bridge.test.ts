import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

type Bridge = typeof import('./bridge');
let bridge: Bridge;
const calls: Array<[string, unknown]> = [];
const emitted: Array<[string, unknown]> = [];
let answer: (cmd: string) => Promise<unknown> = () => Promise.resolve(null);

beforeAll(async () => {
  // The page's window: an event target, as the host's DOM events need.
  const target = new EventTarget();
  const g = globalThis as unknown as { addEventListener: unknown; dispatchEvent: unknown };
  g.addEventListener = target.addEventListener.bind(target);
  g.dispatchEvent = target.dispatchEvent.bind(target);
  vi.stubGlobal('window', globalThis);
  bridge = await import('./bridge');
});

afterEach(() => {
  calls.length = 0;
  emitted.length = 0;
  delete (globalThis as { __ombrelHost?: unknown }).__ombrelHost;
});

function installHost() {
  (globalThis as { __ombrelHost?: unknown }).__ombrelHost = {
    invoke: (cmd: string, args: unknown) => {
      calls.push([cmd, args]);
      return answer(cmd);
    },
    emit: (event: string, payload: unknown) => {
      emitted.push([event, payload]);
      return Promise.resolve(null);
    },
  };
}

describe('desktop bridge', () => {
  it('refuses commands in a browser', async () => {
    expect(bridge.isDesktop()).toBe(false);
    await expect(bridge.invoke('get-app-version')).rejects.toBeInstanceOf(bridge.DesktopUnavailable);
    expect(() => bridge.invokeQuiet('close-window')).not.toThrow();
  });

  it('calls snake-case commands with named arguments and settles with the host reply', async () => {
    installHost();
    answer = (cmd) => (cmd === 'read_project_file' ? Promise.resolve('[]') : Promise.reject('disk full'));
    const read = bridge.invoke<string>('read-project-file', '/p', 'pages.spg');
    const failing = bridge.invoke('write_project_file', '/p', 'x.proj', '{}');
    expect(calls).toEqual([
      ['read_project_file', { projectPath: '/p', filename: 'pages.spg' }],
      ['write_project_file', { projectPath: '/p', filename: 'x.proj', dataString: '{}' }],
    ]);
    await expect(read).resolves.toBe('[]');
    await expect(failing).rejects.toThrow('disk full');
  });

  it('hands host events to listeners until they stop listening, and emits through the host', () => {
    installHost();
    const got: unknown[] = [];
    const stop = bridge.listen('tag-updates', (p) => got.push(p));
    window.dispatchEvent(new CustomEvent('tag-updates', { detail: { tags: [{ key: 'A', value: 1 }] } }));
    stop();
    window.dispatchEvent(new CustomEvent('tag-updates', { detail: { tags: [] } }));
    expect(got).toEqual([{ tags: [{ key: 'A', value: 1 }] }]);
    bridge.emit('scada-logout-broadcast', { user: 'admin' });
    expect(emitted).toEqual([['scada-logout-broadcast', { user: 'admin' }]]);
  });
});
