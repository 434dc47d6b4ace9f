import { describe, expect, it } from 'vitest';
import { canEdit, checkSignIn, landingRoute, offeredModes, recentLoginIds } from './signInRules';

describe('sign-in rules', () => {
  it.each<[object, string | null]>([
    [{ userId: 'admin', password: 'x', projectChosen: false, desktop: true }, 'auth.check.project'],
    [{ userId: 'admin', password: 'x', projectChosen: false, desktop: false }, null],
    [{ userId: '  ', password: 'x', projectChosen: true, desktop: true }, 'auth.check.userId'],
    [{ userId: 'kim', password: '', projectChosen: true, desktop: false }, 'auth.check.password'],
    [{ userId: 'kim', password: ' ', projectChosen: true, desktop: true }, null],
  ])('%j -> %s', (input, key) => expect(checkSignIn(input as never)).toBe(key));

  it.each<[string, boolean, 'edit' | 'monitoring', boolean, string]>([
    ['kim', false, 'edit', true, '/monitor/graphic?viewer=true'],
    ['kim', true, 'monitoring', true, '/monitor/graphic?viewer=true'],
    ['admin', true, 'edit', true, '/monitor/graphic'],
    ['admin', false, 'monitoring', true, '/monitor/graphic'],
    ['admin', false, 'edit', true, '/edit/graphic'],
    // A browser never lands in an editor it could not save from.
    ['admin', false, 'edit', false, '/monitor/graphic'],
  ])('%s (operation %s, %s, desktop %s) lands on %s', (u, op, mode, desktop, route) => expect(landingRoute(u, op, mode, desktop)).toBe(route));

  it('offers editing only where it can be saved', () => {
    expect(offeredModes(true)).toEqual(['edit', 'monitoring']);
    expect(offeredModes(false)).toEqual(['monitoring']);
    expect([canEdit('admin', true), canEdit('admin', false), canEdit('kim', true), canEdit(null, true)]).toEqual([true, false, false, false]);
  });

  it('keeps the last five ids, newest first', () => {
    expect(recentLoginIds(['a', 'b', 'c', 'd', 'e'], 'c')).toEqual(['c', 'a', 'b', 'd', 'e']);
    expect(recentLoginIds(['a', 'b', 'c', 'd', 'e'], 'f')).toEqual(['f', 'a', 'b', 'c', 'd']);
    expect(recentLoginIds('garbage', 'a')).toEqual(['a']);
  });
});
