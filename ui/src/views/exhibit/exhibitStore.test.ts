// The view's state against a stand-in desktop host: the bridge itself is the
// real one, only the host's answers are scripted.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeviceEntry } from './document';

type Answer = (args: Record<string, unknown>) => unknown;
const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
let answers: Record<string, Answer> = {};

async function answer(cmd: string, args: Record<string, unknown>): Promise<{ ok: boolean; value: unknown }> {
  calls.push({ cmd, args });
  const fn = answers[cmd];
  try {
    return { ok: true, value: fn ? await fn(args) : null };
  } catch (e) {
    return { ok: false, value: e instanceof Error ? e.message : String(e) };
  }
}

// Both forms of the host the bridge may look for: a message handler answered
// through the page's reply entry, and a host object with a promise-returning invoke.
const g = globalThis as unknown as Record<string, unknown>;
g.window = globalThis;
// The page modules listen to window events too (the language follows other windows).
g.addEventListener = () => undefined;
g.webkit = {
  messageHandlers: {
    ombrel: {
      postMessage(text: string) {
        const m = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
        void answer(m.cmd, m.args).then((r) => (g.__ombrelBridge as { reply: (i: number, ok: boolean, v: unknown) => void }).reply(m.id, r.ok, r.value));
      },
    },
  },
};
g.__ombrelHost = {
  invoke: (cmd: string, args: Record<string, unknown>) => answer(cmd, args).then((r) => (r.ok ? r.value : Promise.reject(r.value))),
  emit: async () => null,
};

let useExhibitStore: typeof import('./exhibitStore').useExhibitStore;
beforeAll(async () => {
  ({ useExhibitStore } = await import('./exhibitStore'));
});

const initial = () => useExhibitStore.getState();

function dev(id: string, type: string, more: Partial<DeviceEntry> = {}): DeviceEntry {
  return { id, type, name: `${type}-${id}`, zone: '', host: `h-${id}`, delaySec: '1', enabled: true, ...more };
}
const list = [
  dev('p', 'projector', { port: '', password: '' }),
  dev('c', 'pc', { mac: '50B7C3A7C910', broadcast: '', port: '22' }),
  dev('l', 'artnet', { universe: '0', openScene: '1:255', closeScene: '1:0' }),
];
const stored = JSON.stringify({ version: 1, devices: list, pollSec: 30, lampWarnHours: 0, mine: true }, null, 2);

const names = (cmd: string) => calls.filter((c) => c.cmd === cmd);

beforeEach(async () => {
  calls.length = 0;
  answers = {
    exhibit_load_config: () => stored,
    exhibit_save_config: () => '/data/exhibit_devices.json',
    exhibit_tcp_probe: () => ({ ok: true, elapsed_ms: 4, error: null }),
    exhibit_pjlink_status: () => ({ power: 'off', errors: null, lamp_hours: [], name: null, manufacturer: null, model: null, warnings: [], elapsed_ms: 1 }),
  };
  useExhibitStore.setState({ running: null, message: null, log: [], statuses: {}, dirty: false });
  await initial().load();
  calls.length = 0;
});

afterEach(() => vi.useRealTimers());

describe('exhibit view state', () => {
  it('loads the stored list, and says why when it cannot', async () => {
    expect(initial().doc.devices.map((d) => d.id)).toEqual(['p', 'c', 'l']);
    expect(initial().doc.mine).toBe(true);
    answers.exhibit_load_config = () => null;
    await initial().load();
    expect(initial().doc).toEqual({ version: 1, devices: [], pollSec: 30, lampWarnHours: 0 });
    answers.exhibit_load_config = () => {
      throw new Error('bad bytes');
    };
    await initial().load();
    expect(initial().message).toEqual({ level: 'error', text: '장비 목록을 읽지 못했습니다: bad bytes' });
  });

  it('saves only scenes that parse, as two-space JSON, and reports the path or the failure', async () => {
    initial().editDevice('l', { closeScene: '600:1' });
    expect(initial().dirty).toBe(true);
    expect(await initial().save()).toBe(false);
    expect(initial().message?.text).toBe('artnet-l: 채널 범위는 1~512입니다: "600:1"');
    expect(names('exhibit_save_config')).toEqual([]);

    initial().editDevice('l', { closeScene: '1:0' });
    expect(await initial().save()).toBe(true);
    expect(initial().message).toEqual({ level: 'ok', text: '장비 목록을 저장했습니다 (/data/exhibit_devices.json)' });
    expect(initial().dirty).toBe(false);
    expect(names('exhibit_save_config')[0].args.json).toBe(stored);

    answers.exhibit_save_config = () => {
      throw new Error('disk full');
    };
    initial().setTop({ pollSec: 60 });
    expect(await initial().save()).toBe(false);
    expect(initial().message?.text).toBe('저장 실패: disk full');
    expect(initial().dirty).toBe(true);
  });

  it('starts no run with unsaved changes or without devices', async () => {
    initial().move('c', -1);
    expect(initial().prepareRun('open')).toBeNull();
    useExhibitStore.setState({ dirty: false, doc: { ...initial().doc, devices: list.map((d) => ({ ...d, enabled: false })) } });
    expect(initial().prepareRun('close')).toBeNull();
    expect(initial().message?.text).toBe('사용 중인 장비가 없습니다.');
  });

  it('runs in order, goes on past a failure, and checks every status 3 s after the end', async () => {
    vi.useFakeTimers();
    answers.exhibit_pjlink_power = () => {
      throw new Error('h-p:4352 연결 실패: connection timed out');
    };
    const steps = initial().prepareRun('close');
    expect(steps).not.toBeNull();
    const done = initial().run('close', steps!);
    expect(initial().running).toBe('close');
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(calls.map((c) => c.cmd)).toEqual(['exhibit_artnet_send', 'exhibit_pjlink_power']);
    expect(names('exhibit_artnet_send')[0].args).toEqual({ host: 'h-l', universe: 0, data: [0], repeat: 3 });
    expect(initial().running).toBeNull();
    expect(initial().message).toEqual({ level: 'error', text: '폐관 완료 (실패 1건)' });
    expect(initial().log.map((l) => l.text)).toContain('projector-p: h-p:4352 연결 실패: connection timed out');

    calls.length = 0;
    await vi.advanceTimersByTimeAsync(2999);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((c) => c.cmd).sort()).toEqual(['exhibit_pjlink_status', 'exhibit_tcp_probe']);
    expect(initial().statuses).toEqual({
      p: { level: 'ok', text: '꺼짐', detail: '' },
      c: { level: 'ok', text: '응답 4ms', detail: '' },
      l: { level: 'info', text: '보내기 전용 (상태 없음)', detail: '' },
    });
  });

  it('checks one device 2 s after its own switch', async () => {
    vi.useFakeTimers();
    await initial().switchOne('c', 'open');
    expect(calls.map((c) => c.cmd)).toEqual(['exhibit_wol']);
    expect(calls[0].args).toEqual({ mac: '50B7C3A7C910', broadcast: null, port: null });
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls.map((c) => c.cmd)).toEqual(['exhibit_wol', 'exhibit_tcp_probe']);
  });
});
