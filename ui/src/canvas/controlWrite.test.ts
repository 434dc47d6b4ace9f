// The control path against its stores, with the server's answer in the
// test's hand: what a switch shows while its write waits and after each answer.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../api/control', () => ({ postControl: vi.fn(), controlGrant: vi.fn() }));
vi.mock('../api/tags', () => ({ getAllTags: vi.fn(), getTagCache: vi.fn(async () => ({ httpStatus: 200, values: {} })) }));
// Who is signed in is not the subject here.
vi.mock('../auth/authStore', () => ({ useAuthStore: { getState: () => ({ user: 'operator' }) } }));
// A browser unless a test says desktop; the desktop's own audit log is recorded.
const desk = vi.hoisted(() => ({ on: false, invoked: [] as Array<[string, unknown]> }));
vi.mock('../bridge', async (original) => ({
  ...(await original<typeof import('../bridge')>()),
  isDesktop: () => desk.on,
  invokeQuiet: (name: string, payload: unknown) => void desk.invoked.push([name, payload]),
}));

import { ApiError } from '../api/client';
import { postControl, type ControlReply } from '../api/control';
import { getAllTags } from '../api/tags';
import { useTagStore } from '../live/tagStore';
import type { PageComponent } from '../pages/model';
import { isOn } from '../pages/values';
import { useControlStore } from './controlStore';
import { controlWrite, writeGroupOf } from './controlWrite';
import { resolver, sourcesOf } from './liveValues';

const sw: PageComponent = { id: 'sw1', type: 'Switch', x: 0, y: 0, tags: { action: 'SW', val: 'SW' }, toastOn: 'SW ON', toastOff: 'SW OFF' };

/** The state the canvas draws for the switch now. */
function drawnOn(): boolean {
  const s = useTagStore.getState();
  const r = resolver(sourcesOf({ values: s.values, qualities: s.qualities, tagMap: s.tagMap }, useControlStore.getState().locks, Date.now()), '', '');
  return isOn(sw, (role) => r.read(sw, role), true);
}
const pending = () => sw.id in useControlStore.getState().pending;
const tick = () => new Promise((r) => setTimeout(r, 0));

let toasts: Array<{ type: string; message: string }>;
let answer: { resolve: (r: ControlReply) => void; reject: (e: unknown) => void };

beforeEach(() => {
  const w = new EventTarget();
  toasts = [];
  w.addEventListener('show-toast', (e) => toasts.push((e as CustomEvent).detail));
  vi.stubGlobal('window', w);
  useTagStore.getState().reset();
  useTagStore.getState().live([{ key: 'SW', value: 0 }]);
  useControlStore.setState({ rate: {}, locks: {}, pending: {}, approval: null, grant: null, audit: [] });
  vi.mocked(postControl).mockReset();
  vi.mocked(postControl).mockImplementation(() => new Promise((resolve, reject) => (answer = { resolve, reject })));
});
afterEach(() => vi.unstubAllGlobals());

/** Clicks the switch on (a browser: the digital output needs approval) and approves or refuses. */
async function clickOn(approve: boolean) {
  const sent = vi.mocked(postControl).mock.calls.length;
  const done = controlWrite(sw, 'BO', 'SW', 1);
  await tick();
  const req = useControlStore.getState().approval;
  expect(req).toMatchObject({ group: 'BO', tagId: 'SW', value: 1 });
  // While the approval dialog waits: the old state, marked pending, nothing sent.
  expect(drawnOn()).toBe(false);
  expect(pending()).toBe(true);
  expect(vi.mocked(postControl).mock.calls.length).toBe(sent);
  useControlStore.getState().setApproval(null);
  req!.resolve(approve);
  await tick();
  // Wrapped: an async function would otherwise wait for the write itself.
  return { done };
}

describe('a switch shows a commanded state only once the server has done the write', () => {
  it.each([
    ['done', { kind: 'success', message: null }, 'written', true, { type: 'success', message: 'SW ON' }],
    ['refused for the account', { kind: 'refused-account', message: '이 기능을 사용할 권한이 없습니다.' }, 'refused', false, { type: 'error', message: '제어 거부: 이 계정에는 제어 권한이 없습니다.' }],
    [
      'refused by the web server\'s switch',
      { kind: 'refused-server', message: '웹 원격 제어가 비활성화되어 있습니다. (모니터링 전용)' },
      'refused',
      false,
      { type: 'error', message: '제어 거부: 서버가 원격 제어를 거부했습니다. 웹 원격 제어가 비활성화되어 있습니다. (모니터링 전용)' },
    ],
    ['failed at the device', { kind: 'failed', message: 'Modbus 쓰기 실패' }, 'failed', false, { type: 'error', message: '통신 문제: 제어 실패 (Modbus 쓰기 실패)' }],
    ['failed without a message', { kind: 'failed', message: null }, 'failed', false, { type: 'error', message: '통신 문제: 제어 실패 (응답 없음)' }],
    ['no answer at all', new ApiError('timeout', 0), 'failed', false, { type: 'error', message: '통신 문제: 하드웨어 제어 중 시스템 오류가 발생했습니다.' }],
  ] as const)('%s', async (_what, reply, outcome, onAfter, toast) => {
    const { done } = await clickOn(true);
    // Approved and sent, no answer yet: still the old state.
    expect(postControl).toHaveBeenCalledWith('BO', 'SW', 1, undefined);
    expect(drawnOn()).toBe(false);
    expect(pending()).toBe(true);
    if (reply instanceof ApiError) answer.reject(reply);
    else answer.resolve(reply);
    expect((await done).outcome).toBe(outcome);
    expect(pending()).toBe(false);
    expect(drawnOn()).toBe(onAfter);
    expect(toasts).toEqual([expect.objectContaining(toast)]);
  });

  it('a refusal stops offering control to the account; a failure does not', async () => {
    let { done } = await clickOn(true);
    answer.resolve({ kind: 'failed', message: 'Modbus 쓰기 실패' });
    await done;
    expect(useControlStore.getState().grant).toBeNull();
    ({ done } = await clickOn(true));
    answer.resolve({ kind: 'refused-account', message: null });
    await done;
    expect(useControlStore.getState().grant?.grant.account).toBe(false);
  });

  it('a cancelled approval sends nothing and leaves the old state', async () => {
    const { done } = await clickOn(false);
    expect((await done).outcome).toBe('cancelled');
    expect(postControl).not.toHaveBeenCalled();
    expect(pending()).toBe(false);
    expect(drawnOn()).toBe(false);
    expect(useControlStore.getState().audit[0]).toMatchObject({ action: 'Control Cancelled', status: 'warning' });
  });
});

describe('on the desktop the server logs the write under the page\'s user; the desktop log keeps only the rest', () => {
  it.each([
    ['done', { kind: 'success', message: null, audited: true }, []],
    ['failed at the device', { kind: 'failed', message: 'Modbus 쓰기 실패', audited: true }, []],
    ['refused before the control route', { kind: 'refused-account', message: null, audited: false }, ['Control Refused']],
    ['no answer at all', new ApiError('timeout', 0), ['Control']],
  ] as const)('%s', async (_what, reply, logged) => {
    desk.on = true;
    try {
      const done = controlWrite(sw, 'BO', 'SW', 1); // the desktop asks no approval
      await tick();
      expect(postControl).toHaveBeenCalledWith('BO', 'SW', 1, 'operator');
      if (reply instanceof ApiError) answer.reject(reply);
      else answer.resolve(reply);
      await done;
      const saved = desk.invoked.filter(([name]) => name === 'save_audit_log').map(([, p]) => (p as { action: string; user: string }));
      expect(saved.map((p) => p.action)).toEqual(logged);
      for (const p of saved) expect(p.user).toBe('operator');
    } finally {
      desk.on = false;
      desk.invoked.length = 0;
    }
  });
});

describe('the group a write names', () => {
  const none = { tagMap: {}, index: new Map() };
  it('a tag not yet in the tag lists is looked up once more; one the server lacks is refused with a message', async () => {
    vi.mocked(getAllTags).mockResolvedValueOnce({ DI: { PUMP_STS: { name: '펌프', value: 1 } } });
    expect(await writeGroupOf('PUMP_STS', none)).toBe('DI');
    vi.mocked(getAllTags).mockResolvedValueOnce({});
    expect(await writeGroupOf('GONE', none)).toBeNull();
    expect(toasts).toEqual([expect.objectContaining({ type: 'error', message: expect.stringContaining('GONE') })]);
  });
});
