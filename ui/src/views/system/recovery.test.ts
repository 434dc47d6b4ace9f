import { describe, expect, it } from 'vitest';
import { recoveryStep } from './recovery';

describe('emergency repair after a draw failure', () => {
  it.each<[string, unknown, unknown, object]>([
    ['an update exists', { hasUpdate: true, currentVersion: '1.2.3', latestVersion: '1.2.4' }, undefined, { kind: 'install', version: '1.2.4' }],
    ['already the latest', { hasUpdate: false, currentVersion: '1.2.3' }, undefined, { kind: 'latest' }],
    ['the check reports an error', { hasUpdate: false, currentVersion: '1.2.3', error: 'no network' }, undefined, { kind: 'failed', error: 'no network' }],
    ['the command fails', null, new Error('denied'), { kind: 'failed', error: 'denied' }],
    ['the command fails with text', null, 'timeout', { kind: 'failed', error: 'timeout' }],
    ['an empty answer', null, undefined, { kind: 'latest' }],
  ])('%s', (_what, answer, thrown, want) => {
    expect(recoveryStep(answer, thrown)).toEqual(want);
  });
});
