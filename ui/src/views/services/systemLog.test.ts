import { describe, expect, it } from 'vitest';
import { logEntries } from './systemLog';

describe('system log entries', () => {
  it('keeps the file order, so an entry index names the same entry to the desktop command', () => {
    const e = logEntries([{ error: 'A', resolved: true }, 'odd', { time: 't', stack: 's', componentStack: 'c' }]);
    expect(e.map((x) => [x.error, x.resolved])).toEqual([
      ['A', true],
      ['', false],
      ['', false],
    ]);
    expect(e[2]).toEqual({ time: 't', error: '', stack: 's', componentStack: 'c', resolved: false });
    expect(logEntries({})).toEqual([]);
  });
});
