import { describe, expect, it } from 'vitest';
import type { PageComponent } from './model';
import { actionValueFor, applyWriteExpression, checkEntry, clickTarget, decideValue, evaluateExpression, mayControl, needsApproval, rateCheck, replyKind, servedByWebServer, type ControlKind, type RateLog } from './control';

const c = (type: string, tags: Record<string, unknown> = {}, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'c', type, x: 0, y: 0, tags, ...extra });
/** The control kinds of the types below, as their descriptors give them. */
const KIND: Record<string, ControlKind> = { Switch: 'switch', ToggleSwitch: 'switch', Button: 'button', AlarmButton: 'alarmButton', StartStopButton: 'hvacButton', Pump: 'symbol' };

describe('click target', () => {
  const vals: Record<string, unknown> = { sts: 1, val: 5, action: 0, alarm: 1 };
  const read = (r: string) => vals[r];
  it.each([
    ['a switch writes action and passes sts', c('Switch', { action: 'A', sts: 'S' }), { role: 'action', passed: 1 }],
    ['a switch without action writes sts', c('ToggleSwitch', { sts: 'S' }), { role: 'sts', passed: 1 }],
    ['a button passes its actionValue', c('Button', { action: 'A', actionValue: '2' }), { role: 'action', passed: '2' }],
    ['a button on sts passes nothing', c('Button', { sts: 'S', actionValue: '2' }), { role: 'sts', passed: undefined }],
    ['an alarm button writes alarm and passes it', c('AlarmButton', { alarm: 'AL' }), { role: 'alarm', passed: 1 }],
    ['an HVAC button writes sts when no action', c('StartStopButton', { sts: 'S' }), { role: 'sts', passed: 1 }],
    ['nothing bound', c('Switch'), { role: null, passed: 0 }],
  ])('%s', (_what, comp, want) => {
    expect(clickTarget(comp, KIND[comp.type], read)).toEqual(want);
  });
});

describe('value decision', () => {
  it.each([
    ['Button actionValue "2" writes the number 2', c('Button', { actionValue: '2' }), 'BO', undefined, 0, 2],
    ['Button actionValue "ON" writes the text', c('Button', { actionValue: 'ON' }), 'BO', undefined, 0, 'ON'],
    ['Button toggle on an analogue tag at 0 goes to 100', c('Button', { actionValue: '' }), 'AO', undefined, 0, 100],
    ['Button toggle on an analogue tag at 40 goes to 0', c('Button'), 'AO', undefined, 40, 0],
    ['Button toggle on a digital tag', c('Button'), 'BO', undefined, 1, 0],
    ['generic symbol analogue 95 wraps to 0', c('Pump'), 'AO', 95, 95, 0],
    ['generic symbol analogue 40 goes to 50', c('Pump'), 'VA', 40, 40, 50],
    ['switch toggles 0 to 1', c('Switch'), 'BO', 0, 0, 1],
    ['switch toggles 1 to 0', c('Switch'), 'VD', 1, 1, 0],
  ])('%s', (_what, comp, group, passed, current, want) => {
    expect(decideValue(comp, KIND[comp.type], group, passed, current)).toBe(want);
  });

  it.each([
    ['toggle', 'x', ''],
    ['0', 'x', '0'],
    ['1', 'x', '1'],
    ['custom', '7.5', '7.5'],
  ])('actionValueMode %s stores %s', (mode, custom, want) => {
    expect(actionValueFor(mode, custom)).toBe(want);
  });
});

describe('write path rules', () => {
  it('the fourth write of a tag within 5 s is refused; other tags and later writes pass', () => {
    let log: RateLog = {};
    const results: boolean[] = [];
    for (const [key, t] of [['BO_s', 0], ['BO_s', 1000], ['BO_s', 2000], ['BO_t', 2500], ['BO_s', 3000], ['BO_s', 5100]] as const) {
      const r = rateCheck(log, key, t);
      log = r.log;
      results.push(r.allowed);
    }
    expect(results).toEqual([true, true, true, true, false, true]);
  });

  it.each([
    ['BO', false, true],
    ['DO', false, true],
    ['AO', false, true],
    ['SV', false, true],
    ['VD', false, false],
    ['BO', true, false],
  ])('group %s (desktop %s) needs approval: %s', (group, desktop, want) => {
    expect(needsApproval(group, desktop)).toBe(want);
  });

  it.each([
    ['x*10', 2, 20],
    ['(x + 1) / 2', 3, 2],
    ['-x^2', 3, -9],
    ['x % 4', 10, 2],
    ['2*(x', 3, null],
    ['alert(1)', 3, null],
    ['x; 1', 3, null],
  ])('expression %s at %s is %s', (expr, x, want) => {
    expect(evaluateExpression(expr, x)).toBe(want);
  });

  it('only the component\'s own expression applies, and only to numbers', () => {
    expect(applyWriteExpression(c('Button', {}, { style: { writeExpression: 'x*10' } }), 3)).toBe(30);
    expect(applyWriteExpression(c('Button', {}, { style: { writeExpression: 'bad(' } }), 3)).toBe(3);
    expect(applyWriteExpression(c('Button', {}, { style: { writeExpression: 'x*10' } }), 'ON')).toBe('ON');
    expect(applyWriteExpression(c('Button'), 3)).toBe(3);
  });
});

describe('setting button entry', () => {
  it.each([
    ['', null, null, { error: '숫자를 입력해주세요.' }],
    ['  ', null, null, { error: '숫자를 입력해주세요.' }],
    ['abc', null, null, { error: '올바른 숫자를 입력해주세요.' }],
    ['12.5', null, null, { value: 12.5 }],
    ['150', 0, 100, { value: 100 }],
    ['-5', 0, 100, { value: 0 }],
  ])('%j with range %s..%s', (text, min, max, want) => {
    expect(checkEntry(text, min, max)).toEqual(want);
  });
});

describe('answers of a control write', () => {
  it.each([
    ['done', 200, { status: 'success' }, 'success'],
    ['no right for the account', 403, { status: 'error', message: '이 기능을 사용할 권한이 없습니다.' }, 'refused-account'],
    ['a 403 without a body', 403, null, 'refused-account'],
    ['an ended session', 401, { status: 'error', message: '인증 토큰이 필요합니다.' }, 'refused-account'],
    ['the web server\'s remote control off', 200, { status: 'error', message: '웹 원격 제어가 비활성화되어 있습니다. (모니터링 전용)' }, 'refused-server'],
    ['a device that did not answer', 200, { status: 'error', message: 'Modbus 쓰기 실패' }, 'failed'],
    ['an unknown tag', 200, { status: 'error', message: 'Tag not found' }, 'failed'],
    ['a server fault', 500, null, 'failed'],
    ['a success envelope with an error status code', 500, { status: 'success' }, 'failed'],
  ])('%s', (_what, status, body, want) => {
    expect(replyKind(status, body)).toBe(want);
  });
});

describe('control offered to this window', () => {
  it.each([
    ['nothing learnt yet: the server decides', null, true],
    ['an account with the right', { account: true, webSwitch: null }, true],
    ['an account without it', { account: false, webSwitch: null }, false],
    ['the web server\'s switch off', { account: true, webSwitch: false }, false],
    ['the right not known, the switch on', { account: null, webSwitch: true }, true],
  ])('%s', (_what, grant, want) => {
    expect(mayControl(grant)).toBe(want);
  });

  it.each([
    ['the page came from the running web server', { isRunning: true, port: 8080 }, '8080', 'http:', true],
    ['the page came from another server', { isRunning: true, port: 8080 }, '3000', 'http:', false],
    ['the web server stopped', { isRunning: false, port: 80 }, '', 'http:', false],
    ['the default http port', { isRunning: true, port: 80 }, '', 'http:', true],
    ['the default https port', { isRunning: true, port: 80 }, '', 'https:', false],
    ['no status', null, '80', 'http:', false],
    ['a page of the desktop program\'s own scheme', { isRunning: true, port: 80 }, '', 'ombrel:', false],
  ])('%s', (_what, status, port, protocol, want) => {
    expect(servedByWebServer(status, port, protocol)).toBe(want);
  });

});
