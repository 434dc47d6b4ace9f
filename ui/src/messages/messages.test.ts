import { describe, expect, it } from 'vitest';
import { MESSAGES, t, useLangStore } from './index';
import { format } from './table';
// The areas that come with their views, registered here so the checks cover every text.
import './discovery';
import './logic';
import './comm';
import './tagManage';
import './energy';
import './trend';
import './schedule';
import './collection';
import './aistudio';
import './psychro';
import './accounts';
import './services';

describe('message tables', () => {
  it('every key has a non-empty text in every language', () => {
    const keys = new Set([...Object.keys(MESSAGES.ko), ...Object.keys(MESSAGES.en)]);
    const missing = [...keys].flatMap((k) =>
      (['ko', 'en'] as const).filter((l) => !(MESSAGES[l] as Record<string, string>)[k]?.trim()).map((l) => `${l}:${k}`),
    );
    expect(missing).toEqual([]);
  });

  it('every area of a view that loads on demand is imported by its view', async () => {
    const { readdirSync, readFileSync, statSync } = await import('node:fs');
    const { join } = await import('node:path');
    const root = join(__dirname, '..');
    const files = (dir: string): string[] =>
      readdirSync(dir).flatMap((n) => {
        const p = join(dir, n);
        return statSync(p).isDirectory() ? files(p) : /\.tsx?$/.test(n) && !n.includes('.test.') ? [p] : [];
      });
    const index = readFileSync(join(__dirname, 'index.ts'), 'utf8');
    const lazy = [...index.matchAll(/^import type \{ (\w+) \} from '\.\/(\w+)';$/gm)].map((m) => m[2]);
    expect(lazy.length).toBeGreaterThan(0);
    const sources = files(join(root, 'views')).map((f) => readFileSync(f, 'utf8'));
    // A view that asks for an area's key imports the area, so its texts are there when it draws.
    const unimported = lazy.filter((a) => !sources.some((s) => s.includes(`messages/${a}';`)));
    expect(unimported).toEqual([]);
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
