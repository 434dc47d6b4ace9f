import { afterEach, describe, expect, it } from 'vitest';
import type { ExhibitCall, ProjectorStatus } from '../../api/exhibit';
import { useLangStore } from '../../messages';
import { kindName, type DeviceEntry } from './document';
import { executeRun, firstSceneError, planRun, projectorStatusView, runSummary, sweepStatuses, type DeviceStatus, type RunEvent } from './plan';

function dev(id: string, type: string, more: Partial<DeviceEntry> = {}): DeviceEntry {
  return { id, type, name: id, zone: '', host: `10.0.0.${id.length}`, delaySec: '2', enabled: true, ...more };
}

const projector = dev('proj', 'projector', { port: '', password: 'secret', delaySec: '5' });
const pc = dev('pc', 'pc', { mac: '50:B7:C3:A7:C9:10', broadcast: '', port: '3389', delaySec: '30' });
const light = dev('light', 'artnet', { host: '255.255.255.255', universe: '1', openScene: '1-2:255, 4:9', closeScene: '1-4:0', delaySec: '1' });

describe('open and close runs', () => {
  it('opens in list order and closes in reverse, with each pause but the last and none after a PC at close', () => {
    const open = planRun([projector, pc, light], 'open');
    expect(open.map((s) => [s.entry.id, s.step.kind, s.waitMs])).toEqual([
      ['proj', 'call', 5000],
      ['pc', 'call', 30000],
      ['light', 'call', 0],
    ]);
    const close = planRun([projector, pc, light], 'close');
    expect(close.map((s) => [s.entry.id, s.step.kind, s.waitMs])).toEqual([
      ['light', 'call', 1000],
      ['pc', 'skip', 0],
      ['proj', 'call', 0],
    ]);
  });

  it('sends each kind its command with the arguments taken from the entry', () => {
    const calls = (action: 'open' | 'close') => planRun([projector, pc, light], action).map((s) => (s.step.kind === 'call' ? s.step.call : null));
    expect(calls('open')).toEqual([
      { command: 'exhibit_pjlink_power', args: { host: '10.0.0.4', port: null, password: 'secret', on: true } },
      { command: 'exhibit_wol', args: { mac: '50:B7:C3:A7:C9:10', broadcast: null, port: null } },
      { command: 'exhibit_artnet_send', args: { host: '255.255.255.255', universe: 1, data: [255, 255, 0, 9], repeat: 3 } },
    ]);
    const [l, , p] = calls('close');
    expect(l).toEqual({ command: 'exhibit_artnet_send', args: { host: '255.255.255.255', universe: 1, data: [0, 0, 0, 0], repeat: 3 } });
    expect(p).toEqual({ command: 'exhibit_pjlink_power', args: { host: '10.0.0.4', port: null, password: 'secret', on: false } });
    const other = planRun([{ ...projector, port: ' 4353 ', password: '' }, { ...pc, broadcast: '10.0.0.255' }, { ...light, universe: 'x' }], 'open');
    expect(other.map((s) => (s.step.kind === 'call' ? s.step.call.args : null))).toMatchObject([
      { port: 4353, password: null },
      { broadcast: '10.0.0.255' },
      { universe: 0 },
    ]);
  });

  it.each([
    ['2', 2000],
    [' 1.5 ', 1500],
    ['-3', 0],
    ['601', 600000],
    ['abc', 0],
    ['', 0],
  ])('a pause of %j waits %i ms', (delaySec, ms) => {
    expect(planRun([{ ...projector, delaySec }, light], 'open')[0].waitMs).toBe(ms);
  });

  it('leaves out disabled entries and entries without a host; none left is an empty run', () => {
    const off = { ...projector, enabled: false };
    const blank = { ...pc, host: '   ' };
    expect(planRun([off, blank, light], 'open').map((s) => s.entry.id)).toEqual(['light']);
    expect(planRun([off, blank], 'close')).toEqual([]);
  });

  it('counts a failing device and goes on with the next, and never sends a scene with an error', async () => {
    const badLight = { ...light, id: 'badlight', openScene: '1:300' };
    const steps = planRun([projector, badLight, pc, light], 'open');
    const sent: string[] = [];
    const events: string[] = [];
    const failures = await executeRun(steps, {
      call: async (c: ExhibitCall) => {
        sent.push(c.command);
        if (c.command === 'exhibit_pjlink_power') throw new Error('10.0.0.4:4352 연결 실패: connection timed out');
        return null;
      },
      sleep: async (ms) => void events.push(`sleep ${ms}`),
      report: (e: RunEvent) => {
        if (e.kind === 'failed') events.push(`failed ${e.entry.id}: ${e.error}`);
        if (e.kind === 'done') events.push(`done ${e.entry.id}`);
      },
    });
    expect(failures).toBe(2);
    expect(sent).toEqual(['exhibit_pjlink_power', 'exhibit_wol', 'exhibit_artnet_send']);
    expect(events).toEqual([
      'failed proj: 10.0.0.4:4352 연결 실패: connection timed out',
      'sleep 5000',
      'failed badlight: 값은 0~255입니다: "1:300"',
      'sleep 1000',
      'done pc',
      'sleep 30000',
      'done light',
    ]);
  });

  it('refuses a projector port that is no port number instead of using the default', () => {
    const [s] = planRun([{ ...projector, port: '43a' }], 'open');
    expect(s.step).toEqual({ kind: 'error', error: '포트 번호가 올바르지 않습니다: "43a"' });
  });

  it('names the first lighting entry whose scene is wrong before a save', () => {
    expect(firstSceneError([projector, light])).toBeNull();
    expect(firstSceneError([light, { ...light, name: '무대 조명', closeScene: ';' }, { ...light, name: 'B', openScene: 'x' }])).toBe('무대 조명: 장면이 비어 있습니다.');
  });
});

function status(s: Partial<ProjectorStatus>): ProjectorStatus {
  return { power: 'on', errors: { fan: 0, lamp: 0, temperature: 0, cover: 0, filter: 0, other: 0 }, lamp_hours: [], name: null, manufacturer: null, model: null, warnings: [], elapsed_ms: 12, ...s };
}
const errs = (e: Partial<NonNullable<ProjectorStatus['errors']>>) => ({ fan: 0, lamp: 0, temperature: 0, cover: 0, filter: 0, other: 0, ...e });

describe('projector status line', () => {
  it.each<[string, Partial<ProjectorStatus>, number, DeviceStatus]>([
    ['healthy', { manufacturer: 'Maker', model: 'X1', name: 'Hall' }, 0, { level: 'ok', text: '켜짐', detail: 'Maker · X1 · Hall' }],
    ['lamp below the threshold', { power: 'off', lamp_hours: [1200, 15300] }, 20000, { level: 'ok', text: '꺼짐 · 램프 15,300시간', detail: '' }],
    ['lamp due', { power: 'warming', lamp_hours: [20000, 3] }, 20000, { level: 'warn', text: '예열 중 · 램프 20,000시간(교체 시기)', detail: '' }],
    ['threshold off', { lamp_hours: [1234567] }, 0, { level: 'ok', text: '켜짐 · 램프 1,234,567시간', detail: '' }],
    ['warnings and errors', { power: 'cooling', errors: errs({ fan: 1, filter: 1, lamp: 2, other: 9 }) }, 0, { level: 'error', text: '냉각 중 · 주의: 팬, 필터 · 오류: 램프, 기타', detail: '' }],
    ['a warning part', { errors: errs({ cover: 1 }) }, 0, { level: 'warn', text: '켜짐 · 주의: 덮개', detail: '' }],
    ['unknown power, null errors, warnings', { power: 'unknown', errors: null, model: 'X1', warnings: ['전원 상태: 프로젝터 오류(ERR4)', '오류 상태: 지원하지 않는 명령(ERR1)'] }, 0, { level: 'warn', text: '알 수 없음', detail: 'X1 / 전원 상태: 프로젝터 오류(ERR4) / 오류 상태: 지원하지 않는 명령(ERR1)' }],
    ['temperature error', { errors: errs({ temperature: 2 }), name: '' }, 0, { level: 'error', text: '켜짐 · 오류: 온도', detail: '' }],
  ])('%s', (_, s, lampWarn, expected) => {
    expect(projectorStatusView(status(s), lampWarn)).toEqual(expected);
  });
});

describe('status sweep', () => {
  it('asks every device at once and hands over each answer without waiting for a silent one', async () => {
    const silentPc = { ...pc, id: 'silent', host: '10.9.9.9' };
    const noPort = { ...pc, id: 'noport', port: '' };
    const off = { ...projector, id: 'off', enabled: false };
    const pending: Array<(v: unknown) => void> = [];
    const asked: string[] = [];
    const seen = new Map<string, DeviceStatus>();
    const call = (c: ExhibitCall) => {
      asked.push(`${c.command} ${'host' in c.args ? c.args.host : ''}`);
      if (c.command === 'exhibit_tcp_probe' && c.args.host === '10.9.9.9') return new Promise<unknown>((resolve) => pending.push(resolve));
      if (c.command === 'exhibit_tcp_probe') return Promise.resolve({ ok: true, elapsed_ms: 7, error: null });
      if (c.command === 'exhibit_pjlink_status') return Promise.reject(new Error('응답 없음: timed out'));
      return Promise.reject(new Error(`unexpected ${c.command}`));
    };
    const done = sweepStatuses([silentPc, projector, pc, noPort, light, off], 0, call, (id, s) => seen.set(id, s));
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual(['exhibit_tcp_probe 10.9.9.9', 'exhibit_pjlink_status 10.0.0.4', 'exhibit_tcp_probe 10.0.0.2']);
    expect(Object.fromEntries(seen)).toEqual({
      proj: { level: 'error', text: '통신 실패', detail: '응답 없음: timed out' },
      pc: { level: 'ok', text: '응답 7ms', detail: '' },
      noport: { level: 'info', text: '응답 확인 포트 없음', detail: '' },
      light: { level: 'info', text: '보내기 전용 (상태 없음)', detail: '' },
    });
    pending[0]({ ok: false, elapsed_ms: 1501, error: '10.9.9.9:3389 연결 실패: connection timed out' });
    await done;
    expect(seen.get('silent')).toEqual({ level: 'error', text: '응답 없음', detail: '10.9.9.9:3389 연결 실패: connection timed out' });
    expect(seen.has('off')).toBe(false);
  });

  it('passes the probe its port and limit and the projector its port and password', async () => {
    const asked: ExhibitCall[] = [];
    await sweepStatuses([{ ...projector, port: '4352', password: '' }, pc], 0, async (c) => {
      asked.push(c);
      return c.command === 'exhibit_tcp_probe' ? { ok: true, elapsed_ms: 1, error: null } : status({});
    }, () => undefined);
    expect(asked).toEqual([
      { command: 'exhibit_pjlink_status', args: { host: '10.0.0.4', port: 4352, password: null } },
      { command: 'exhibit_tcp_probe', args: { host: '10.0.0.2', port: 3389, timeoutMs: 1500 } },
    ]);
  });
});

describe('texts in the chosen language', () => {
  afterEach(() => useLangStore.setState({ lang: 'ko' }));

  it('are read when they are shown, not when the modules load', () => {
    useLangStore.setState({ lang: 'en' });
    expect(projectorStatusView(status({ power: 'cooling', lamp_hours: [20000], errors: errs({ fan: 1, cover: 2 }) }), 20000).text).toBe(
      'Cooling · Lamp 20,000 h (replace) · Warning: fan · Error: cover',
    );
    expect(planRun([pc, { ...light, closeScene: '1:999' }], 'close').map((s) => s.step)).toEqual([
      { kind: 'error', error: 'Levels run from 0 to 255: "1:999"' },
      { kind: 'skip', note: 'Remote shutdown is not supported; skipped.' },
    ]);
    expect([runSummary('open', 2), kindName('pc'), kindName('dimmer')]).toEqual(['Opening finished (2 failed)', 'Media PC', 'dimmer']);
    useLangStore.setState({ lang: 'ko' });
    expect([runSummary('close', 0), kindName('artnet')]).toEqual(['폐관 완료', '조명 노드']);
  });
});
