import { describe, expect, it } from 'vitest';
import { asUpdateCheck, menuUpdate, phaseAfterProgress, promptOpens, type UpdateCheck } from './updateRules';

const found = (latest: string, o: Partial<UpdateCheck> = {}): UpdateCheck => ({ hasUpdate: true, currentVersion: '1.2.1', latestVersion: latest, ...o });

describe('the update menu', () => {
  it.each([
    ['a newer version', found('1.3.0'), null, { current: '1.2.1', latest: '1.3.0' }],
    ['a newer version than the one put off', found('1.3.1'), '1.3.0', { current: '1.2.1', latest: '1.3.1' }],
    ['the version put off with "나중에"', found('1.3.0'), '1.3.0', null],
    ['no update', { hasUpdate: false, currentVersion: '1.2.1' }, null, null],
    ['an update without a version', { hasUpdate: true, currentVersion: '1.2.1' }, null, null],
    ['no check yet', null, null, null],
  ])('%s', (_what, check, ignored, want) => {
    expect(menuUpdate(check, ignored)).toEqual(want);
  });
});

describe('the update dialog', () => {
  it.each([
    ['a found update', found('1.3.0'), null, true],
    ['a skipped version at start', found('1.3.0'), '1.3.0', false],
    ['a skipped version when the user asked', found('1.3.0', { _manual: true }), '1.3.0', true],
    ['another version than the skipped one', found('1.3.1'), '1.3.0', true],
    ['no update', { hasUpdate: false, currentVersion: '1.2.1', _manual: true }, null, false],
  ])('opens for %s: %s', (_what, check, skipped, want) => {
    expect(promptOpens(check, skipped)).toBe(want);
  });

  it.each([
    ['available', 0, 'downloading'],
    ['available', 37, 'downloading'],
    ['downloading', 99, 'downloading'],
    ['downloading', 100, 'installing'],
    ['installing', 40, 'installing'],
  ] as const)('%s + progress %d -> %s', (phase, percent, want) => {
    expect(phaseAfterProgress(phase, percent)).toBe(want);
  });

  it('reads the desktop answer and refuses other shapes', () => {
    expect(asUpdateCheck({ hasUpdate: true, currentVersion: '1.2.1', latestVersion: '1.3.0', _manual: true })).toEqual(found('1.3.0', { _manual: true, error: undefined }));
    expect(asUpdateCheck({ hasUpdate: false, currentVersion: '1.2.1', error: 'offline' })).toMatchObject({ hasUpdate: false, error: 'offline' });
    expect(asUpdateCheck({ hasUpdate: 'yes' })).toBeNull();
    expect(asUpdateCheck(null)).toBeNull();
  });
});
