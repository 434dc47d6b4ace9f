import { describe, expect, it } from 'vitest';
import { checkSignIn, landingRoute, recentLoginIds } from './signInRules';

describe('sign-in rules', () => {
  it.each<[object, string | null]>([
    [{ userId: 'admin', password: 'x', projectChosen: false, desktop: true }, '프로젝트를 선택해주세요.'],
    [{ userId: 'admin', password: 'x', projectChosen: false, desktop: false }, null],
    [{ userId: '  ', password: 'x', projectChosen: true, desktop: true }, '아이디를 입력해주세요.'],
    [{ userId: 'kim', password: '', projectChosen: true, desktop: false }, '비밀번호를 입력해주세요.'],
  ])('%j -> %s', (input, msg) => expect(checkSignIn(input as never)).toBe(msg));

  it.each<[string, boolean, 'edit' | 'monitoring', string]>([
    ['kim', false, 'edit', '/monitor/graphic?viewer=true'],
    ['kim', true, 'monitoring', '/monitor/graphic?viewer=true'],
    ['admin', true, 'edit', '/monitor/graphic'],
    ['admin', false, 'monitoring', '/monitor/graphic'],
    ['admin', false, 'edit', '/edit/graphic'],
  ])('%s (operation %s, %s) lands on %s', (u, op, mode, route) => expect(landingRoute(u, op, mode)).toBe(route));

  it('keeps the last five ids, newest first', () => {
    expect(recentLoginIds(['a', 'b', 'c', 'd', 'e'], 'c')).toEqual(['c', 'a', 'b', 'd', 'e']);
    expect(recentLoginIds(['a', 'b', 'c', 'd', 'e'], 'f')).toEqual(['f', 'a', 'b', 'c', 'd']);
    expect(recentLoginIds('garbage', 'a')).toEqual(['a']);
  });
});
