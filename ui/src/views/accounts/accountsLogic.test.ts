import { describe, expect, it } from 'vitest';
import type { LogEntry } from '../../api/accounts';
import { accessCounts, actionsFor, controlCounts, editPasswordProblem, fileHashes, isBuiltInAdmin, newAccountProblem, ownPasswordProblem, rightsOf, roleOf, signInsOf, sizeText, telemetryFigures, valueText, visibleAccess, visibleControl, type Actions } from './accountsLogic';

describe('rights and the actions offered', () => {
  it.each<[string, unknown, string | null, Actions]>([
    ['a monitoring account only acknowledges', 'monitoring', 'op1', { acknowledge: true, control: false, configure: false, accounts: false }],
    ['a control account writes values', 'control', 'op2', { acknowledge: true, control: true, configure: false, accounts: false }],
    ['an administrator configures', 'admin', 'eng', { acknowledge: true, control: true, configure: true, accounts: false }],
    ['the built-in admin also manages accounts', 'admin', 'Admin', { acknowledge: true, control: true, configure: true, accounts: true }],
    ['the PC itself (no session role) has every right', undefined, 'admin', { acknowledge: true, control: true, configure: true, accounts: true }],
    ['an account without permissions gets nothing', 'none', 'x', { acknowledge: false, control: false, configure: false, accounts: false }],
  ])('%s', (_n, role, user, actions) => {
    expect(actionsFor(roleOf(role), user)).toEqual(actions);
  });

  it('treats "admin" in any case as the built-in account', () => {
    expect(['admin', 'ADMIN', 'Admin', 'admin2'].map(isBuiltInAdmin)).toEqual([true, true, true, false]);
  });
});

describe('password and account checks', () => {
  it.each<[string, [string, string, string], string | null]>([
    ['fine', ['op1', 'pw', 'pw'], null],
    ['no id', [' ', 'pw', 'pw'], '아이디를 입력해주세요.'],
    ['no password', ['op1', '', ''], '비밀번호를 입력해주세요.'],
    ['confirmation differs', ['op1', 'pw', 'pX'], '비밀번호가 일치하지 않습니다.'],
  ])('new account: %s', (_n, [id, pw, again], problem) => {
    expect(newAccountProblem(id, pw, again)).toBe(problem);
  });

  it.each<[string, [string, string, string], string | null, string | null]>([
    ['all empty', ['', '', ''], '모든 항목을 입력해주세요.', null],
    ['fine', ['old', 'new', 'new'], null, null],
    ['new twice differs', ['old', 'new', 'neu'], '새 비밀번호가 일치하지 않습니다.', '비밀번호가 일치하지 않습니다.'],
    ['no current password', ['', 'new', 'new'], '모든 항목을 입력해주세요.', '모든 항목을 입력해주세요.'],
  ])('password change: %s', (_n, [cur, next, again], own, inEditor) => {
    expect(ownPasswordProblem(cur, next, again)).toBe(own);
    expect(editPasswordProblem(cur, next, again)).toBe(inEditor);
  });
});

describe('logs', () => {
  const access: LogEntry[] = [
    { timestamp: '2026-12-18 10:00:00', action: 'LOGIN', user_id: 'op1', mode: 'monitoring' },
    { timestamp: '2026-12-18 10:05:00', action: 'LOGOUT', user_id: 'op1', mode: 'monitoring' },
    { timestamp: '2026-12-18 11:00:00', action: 'LOGIN', user_id: 'admin', mode: 'edit' },
  ];
  it.each<[string, 'all' | 'LOGIN' | 'LOGOUT', string, number]>([
    ['all', 'all', '', 3],
    ['sign-ins', 'LOGIN', '', 2],
    ['a user', 'all', 'OP1', 2],
    ['the mode as shown', 'all', '편집', 1],
    ['a time', 'LOGOUT', '10:05', 1],
  ])('access: %s', (_n, filter, search, count) => {
    expect(visibleAccess(access, filter, search)).toHaveLength(count);
  });

  const control: LogEntry[] = [
    { timestamp: 't1', user_id: 'op2', tag_type: 'BO', tag_id: 'PUMP', prev_value: 0, new_value: 1 },
    { timestamp: 't2', user_id: 'op2', tag_type: 'AO', tag_id: 'SETP', prev_value: null, new_value: 21.5 },
    { timestamp: 't3', user_id: 'admin', tag_type: 'VD', tag_id: 'MODE' },
  ];
  it('counts and filters control entries and shows empty values as a dash', () => {
    expect(accessCounts(access)).toEqual({ all: 3, login: 2, logout: 1 });
    expect(controlCounts(control)).toEqual({ all: 3, digital: 1, analog: 1 });
    expect(visibleControl(control, 'AO', '').map((l) => l.tag_id)).toEqual(['SETP']);
    expect(visibleControl(control, 'all', 'pump').map((l) => l.tag_id)).toEqual(['PUMP']);
    expect([valueText(control[1].prev_value), valueText(control[1].new_value), valueText(undefined), valueText(0)]).toEqual(['—', '21.5', '—', '0']);
  });
});

describe('security dashboard figures', () => {
  it.each([
    ['a reply', { cpu_usage: 12.5, memory_mb: 64 }, { cpu_usage: 12.5, memory_mb: 64 }],
    ['no reply', null, { cpu_usage: 0, memory_mb: 0 }],
    ['texts and negatives', { cpu_usage: '7', memory_mb: -3 }, { cpu_usage: 0, memory_mb: 0 }],
    ['not finite', { cpu_usage: Infinity, memory_mb: NaN }, { cpu_usage: 0, memory_mb: 0 }],
  ])('telemetry: %s', (_n, reply, want) => {
    expect(telemetryFigures(reply)).toEqual(want);
  });

  it('keeps the hash rows that name a file, by name, and blanks a hash that is not one', () => {
    const good = 'a'.repeat(64);
    const rows = fileHashes([
      { file: 'ombrel-service', sha256: good, size: 2048 },
      { sha256: good },
      { file: 'libombrel_service_window.so', sha256: 'not-hex', size: 'x' },
      { file: 'ombrel', sha256: good.toUpperCase(), size: 5 * 1024 * 1024 },
    ]);
    expect(rows).toEqual([
      { file: 'libombrel_service_window.so', sha256: '', size: null },
      { file: 'ombrel', sha256: '', size: 5 * 1024 * 1024 },
      { file: 'ombrel-service', sha256: good, size: 2048 },
    ]);
    expect(fileHashes({ file: 'x' })).toEqual([]);
    expect([sizeText(null), sizeText(512), sizeText(2048), sizeText(5 * 1024 * 1024)]).toEqual(['—', '512 B', '2.0 KB', '5.0 MB']);
  });
});

describe('user profile', () => {
  it.each([
    ['admin', { monitoring: true, control: true, admin: true }],
    ['control', { monitoring: true, control: true, admin: false }],
    ['monitoring', { monitoring: true, control: false, admin: false }],
    ['none', { monitoring: false, control: false, admin: false }],
  ] as const)('the rights of role %s', (role, want) => {
    expect(rightsOf(role)).toEqual(want);
  });

  it('finds the latest and the previous sign-in of a user in a newest-first log', () => {
    const log: LogEntry[] = [
      { timestamp: '10:09', action: 'LOGIN', user_id: 'op1' },
      { timestamp: '10:09', action: 'LOGIN', user_id: 'Op1' },
      { timestamp: '10:08', action: 'LOGIN', user_id: 'admin' },
      { timestamp: '10:07', action: 'LOGOUT', user_id: 'op1' },
      { timestamp: '10:05', action: 'LOGIN', user_id: 'op1' },
      { timestamp: '10:01', action: 'LOGIN', user_id: 'op1' },
    ];
    expect(signInsOf(log, 'op1')).toEqual({ latest: '10:09', previous: '10:05' });
    expect(signInsOf(log, 'admin')).toEqual({ latest: '10:08', previous: null });
    expect(signInsOf(log, 'nobody')).toEqual({ latest: null, previous: null });
  });
});
