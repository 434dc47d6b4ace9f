import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useLangStore } from '../../messages';
import type { Page } from '../../pages/model';

// The stores behind the view read per-window storage when they load.
vi.stubGlobal('sessionStorage', new (class {
  private m = new Map<string, string>();
  getItem = (k: string) => this.m.get(k) ?? null;
  setItem = (k: string, v: string) => void this.m.set(k, v);
  removeItem = (k: string) => void this.m.delete(k);
})());

const { NewPageForm } = await import('./GraphicView');
const { PageSettings } = await import('./PageSettings');

const page: Page = { id: 'p', name: 'Main', components: [], canvasSettings: { basePrefix: 'AHU', prefixOptions: 'AHU1,AHU2' } };
const hangul = /[\uAC00-\uD7A3]/;

afterEach(() => useLangStore.setState({ lang: 'ko' }));

describe('the page settings and the new-page form', () => {
  it.each([
    ['ko', ['화면 설정', '기준 접두사 (Base Prefix)', '치환 대상 목록 (Prefix Options, 쉼표 구분)', '템플릿 불러오기', '페이지 이름']],
    ['en', ['Page settings', 'Base prefix', 'Prefix options (comma-separated)', 'Load template', 'Save template', 'Page name']],
  ] as const)('speak %s', (lang, texts) => {
    useLangStore.setState({ lang });
    const html = renderToStaticMarkup(
      <>
        <PageSettings page={page} pages={[page]} onSave={() => {}} />
        <NewPageForm onDone={() => {}} />
      </>,
    );
    for (const s of texts) expect(html).toContain(s);
    // Nothing Korean is left over in English.
    expect(hangul.test(html)).toBe(lang === 'ko');
  });
});
