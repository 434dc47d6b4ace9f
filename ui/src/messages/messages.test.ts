import { describe, expect, it } from 'vitest';
import { MESSAGES, t, useLangStore } from './index';
import { format } from './table';

describe('message tables', () => {
  it('every key has a non-empty text in every language', () => {
    const keys = new Set([...Object.keys(MESSAGES.ko), ...Object.keys(MESSAGES.en)]);
    const missing = [...keys].flatMap((k) =>
      (['ko', 'en'] as const).filter((l) => !(MESSAGES[l] as Record<string, string>)[k]?.trim()).map((l) => `${l}:${k}`),
    );
    expect(missing).toEqual([]);
  });

  it('a key takes as many values in every language', () => {
    const count = (s: string) => (s.match(/\{\}/g) ?? []).length;
    const odd = Object.keys(MESSAGES.ko).filter(
      (k) => count((MESSAGES.ko as Record<string, string>)[k]) !== count((MESSAGES.en as Record<string, string>)[k]),
    );
    expect(odd).toEqual([]);
  });

  it.each([
    ['{}초', [15], '15초'],
    ['{} → {}', ['a', 'b'], 'a → b'],
    ['{} {}', ['a'], 'a {}'],
    ['없음', ['x'], '없음'],
  ] as const)('format(%s)', (tpl, values, out) => {
    expect(format(tpl, values)).toBe(out);
  });

  it('t follows the chosen language', () => {
    useLangStore.setState({ lang: 'en' });
    expect(t('lang.title')).toBe('Language');
    useLangStore.setState({ lang: 'ko' });
    expect(t('lang.title')).toBe('언어설정');
  });
});
