import { describe, expect, it } from 'vitest';
import { earlierVersions, installerAddress } from './versions';

describe('earlier versions offered for a reinstall', () => {
  it.each([
    ['1.2.339', ['1.2.338', '1.2.337']],
    ['v1.2.339', ['1.2.338', '1.2.337']],
    ['1.2.1', ['1.2.0', '1.1.0']],
    ['1.2.0', ['1.1.0', '1.0.0']],
    ['2.0.0', []],
    ['1.0.1', ['1.0.0']],
    ['0.0.0', []],
    ['1.2', []],
    ['1.2.3-beta', []],
    ['', []],
  ])('%s gives %j', (current, want) => {
    expect(earlierVersions(current)).toEqual(want);
  });

  it('names the version in the installer address', () => {
    expect(installerAddress('1.2.338')).toMatch(/^https:\/\/.*1\.2\.338/);
  });
});
