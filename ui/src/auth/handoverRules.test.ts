import { describe, expect, it } from 'vitest';
import { EXPECT_WINDOW_MS, EXPIRY_MARGIN_MS, expectWindow, handoverKey, randomId, takeExpected, tokenUsable } from './handoverRules';

describe('handover rules', () => {
  it('answers an expected window once, and only while it is expected', () => {
    let list = expectWindow([], 'popout_p1', 1000);
    list = expectWindow(list, 'viewer', 2000);
    // Expecting a window again renews it instead of adding a second entry.
    list = expectWindow(list, 'popout_p1', 3000);
    expect(list.map((e) => e.key)).toEqual(['viewer', 'popout_p1']);

    const first = takeExpected(list, 'popout_p1', 4000);
    expect(first.expected).toBe(true);
    expect(takeExpected(first.rest, 'popout_p1', 4001).expected).toBe(false);
    expect(takeExpected(list, 'popout_other', 4000).expected).toBe(false);
    // The viewer opened at 2000 is no longer expected once its time is up.
    expect(takeExpected(list, 'viewer', 2000 + EXPECT_WINDOW_MS).expected).toBe(false);
    expect(takeExpected(list, 'viewer', 2000 + EXPECT_WINDOW_MS - 1).expected).toBe(true);
  });

  it.each<[boolean, string, string, string | null]>([
    [true, 'popout_page_1', '?popout=true&pageId=page_1', 'popout_page_1'],
    [true, 'viewer', '?viewer=true', 'viewer'],
    [true, 'power_viewer', '?viewer=true&mode=power', 'power_viewer'],
    [true, 'main', '', null],
    [true, 'popout_alarm', '?alarm=true', null],
    [true, 'popout_bems', '', null],
    [true, 'project_1766', '?mode=edit', null],
    [false, 'main', '?popout=true&pageId=p&handover=n_1766_abcdef', 'n_1766_abcdef'],
    [false, 'main', '?popout=true&pageId=p', null],
    [false, 'main', '?handover=short', null],
    [false, 'main', '?handover=has%20space_in_it', null],
  ])('desktop %s, label %s, address %s -> key %s', (desktop, label, search, key) => expect(handoverKey(desktop, label, search)).toBe(key));

  it.each<[unknown, number, boolean]>([
    [10_000, 0, true],
    [10_000, 10_000 - EXPIRY_MARGIN_MS - 1, true],
    [10_000, 10_000 - EXPIRY_MARGIN_MS, false],
    [10_000, 20_000, false],
    ['10000', 0, false],
    [undefined, 0, false],
    [Number.NaN, 0, false],
  ])('a token ending at %s, presented at %s: usable %s', (expiresAt, now, usable) => expect(tokenUsable(expiresAt, now)).toBe(usable));

  it('makes ids the server and the address rules accept', () => {
    const id = randomId('n_');
    expect(id).toMatch(/^n_\d+_[0-9a-f]{24}$/);
    expect(handoverKey(false, 'main', `?handover=${id}`)).toBe(id);
    expect(randomId('n_')).not.toBe(id);
  });
});
