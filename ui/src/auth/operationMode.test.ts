import { describe, expect, it } from 'vitest';
import { nextRotationPage, operationSettings, reloadDue } from './operationMode';

describe('operation mode', () => {
  it('reads the settings with their bounds, and sets 3 hours when operation mode has no refresh', () => {
    const s = operationSettings({ isOperationMode: 'true', autoRotateIdleMinutes: 500, autoRotateIntervalSeconds: '1', autoRotateTargetPages: '["a"]' });
    expect(s).toMatchObject({ isOperationMode: true, autoRefreshHours: 3, autoRefreshTime: null, autoRotateIdleMinutes: 60, autoRotateIntervalSeconds: 5, autoRotateTargetPages: ['a'] });
    expect(operationSettings({ isOperationMode: true, autoRefreshTime: '03:30' }).autoRefreshHours).toBeNull();
    expect(operationSettings({ autoRefreshTime: '3:30' }).autoRefreshTime).toBeNull();
  });

  const at = (hh: number, mm: number, ss = 0) => new Date(2026, 0, 5, hh, mm, ss);
  it.each<[Date, number, object, boolean]>([
    [at(3, 30, 10), at(1, 0).getTime(), { autoRefreshTime: '03:30', autoRefreshHours: null }, true],
    [at(3, 31, 0), at(1, 0).getTime(), { autoRefreshTime: '03:30', autoRefreshHours: null }, false],
    [at(3, 29, 59), at(1, 0).getTime(), { autoRefreshTime: '03:30', autoRefreshHours: null }, false],
    // Started after the time (the reload itself): not again.
    [at(3, 30, 40), at(3, 30, 20).getTime(), { autoRefreshTime: '03:30', autoRefreshHours: null }, false],
    [at(4, 0), at(1, 0).getTime(), { autoRefreshTime: null, autoRefreshHours: 3 }, true],
    [at(3, 59), at(1, 0).getTime(), { autoRefreshTime: null, autoRefreshHours: 3 }, false],
    [at(9, 0), at(1, 0).getTime(), { autoRefreshTime: null, autoRefreshHours: null }, false],
  ])('reload at %s', (now, started, s, due) => expect(reloadDue(now, started, s as never)).toBe(due));

  it('rotates through the targets or all pages, skipping folders', () => {
    const pages = [{ id: 'f', isFolder: true }, { id: 'a' }, { id: 'b' }, { id: 'c' }];
    expect(nextRotationPage(pages, [], 'a')).toBe('b');
    expect(nextRotationPage(pages, [], 'c')).toBe('a');
    expect(nextRotationPage(pages, ['c', 'gone', 'a'], 'c')).toBe('a');
    expect(nextRotationPage(pages, ['c', 'a'], 'b')).toBe('c');
    expect(nextRotationPage([{ id: 'f', isFolder: true }], [], null)).toBeNull();
  });
});
