import { describe, expect, it } from 'vitest';
import { BUILT_IN, catalogue, categories, createFromCatalogue, droppedFileProblem, templateEntries } from './catalogue';
import type { Page } from './model';

const ids = { now: () => 1000, random36: (n: number) => 'x'.repeat(n) };
const comps = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `c${i}`, type: 'Label', x: 0, y: 0 }));
const req = { name: '', icon: 'Zap', parentId: null, basePrefix: ' AHU ', prefixOptions: 'AHU1, AHU2', url: '' };

describe('the catalogue', () => {
  it.each([
    [{ filename: 'a.sgx', folderCategory: 'main-page', name: 'A' }, '메인화면'],
    [{ filename: 'a.sgx', folderCategory: 'energe-page', name: 'A' }, '에너지관리'],
    [{ filename: 'a.sgx', folderCategory: 'my-folder', name: 'A' }, 'my-folder'],
    [{ filename: 'a.sgx', folderCategory: '전력감시', name: 'A' }, '전력제어'],
    [{ filename: 'BEMS 현황.sgx' }, '에너지관리'],
    [{ filename: '수배전 단선.sgx' }, '전력제어'],
    [{ filename: '전등.sgx' }, '조명제어'],
    [{ filename: '공조기.sgx' }, '기계설비'],
    [{ filename: '대시보드.sgx' }, '메인화면'],
  ])('sorts %j into %s', (file, category) => {
    expect(templateEntries([file])[0].category).toBe(category);
  });

  it('labels by name, file name or "템플릿", drops touch pages and built-in labels, keeps the larger duplicate', () => {
    const got = templateEntries([
      { filename: 'x.sgx', name: '펌프', components: comps(1) },
      { filename: 'y.sgx', name: '펌프 ', components: comps(3) },
      { filename: 't.sgx', folderCategory: 'touch-page', name: 'T' },
      { filename: 'u.sgx', folderCategory: '터치', name: 'U' },
      { filename: 'v.sgx', name: '통합_관제' },
      { filename: '', name: '' },
      { filename: '급탕.sgx' },
    ]);
    expect(got.map((e) => [e.id, e.label, e.components.length])).toEqual([
      ['dyn_급탕.sgx', '급탕', 0],
      ['dyn_', '템플릿', 0],
      ['dyn_y.sgx', '펌프 ', 3],
    ]);
  });

  it('puts main screens first and orders categories as the dialog shows them', () => {
    const all = catalogue([
      { filename: 'z.sgx', folderCategory: 'zeta' },
      { filename: 'b.sgx', folderCategory: 'mechanic-page', name: '가' },
      { filename: 'm.sgx', folderCategory: 'main-page', name: '하' },
      { filename: 'a.sgx', folderCategory: 'alpha' },
    ]);
    expect(all.slice(0, BUILT_IN.length)).toEqual(BUILT_IN);
    expect(all.slice(BUILT_IN.length).map((e) => e.label)).toEqual(['하', '가', 'a', 'z']);
    expect(categories(all)).toEqual(['기본', '메인화면', '기계설비', '플러그인', 'alpha', 'zeta']);
    expect(BUILT_IN.filter((e) => e.group === '화면 스타일')).toHaveLength(9);
  });
});

describe('creating pages from the catalogue', () => {
  const start = { pages: [{ id: 'p', name: '펌프', components: [] }] as Page[], activePageId: 'p', startupPageId: 'p' };
  const entry = { id: 'dyn_x', label: '펌프', category: '기계설비', icon: 'LayoutTemplate', components: comps(2) };

  it('makes one page with the typed name, deep-copied components, icon, folder, category and prefix fields', () => {
    const r = createFromCatalogue(start, [entry], { ...req, name: '공조기', parentId: 'f1' }, ids);
    if ('error' in r) throw new Error(r.error);
    const p = r.pages[1];
    expect(p).toMatchObject({ id: 'page_1000', name: '공조기', icon: 'Zap', parentId: 'f1', category: '기계설비', canvasSettings: { basePrefix: 'AHU', prefixOptions: 'AHU1, AHU2', fixedPrefix: '' } });
    expect(p.components).toEqual(entry.components);
    expect(p.components).not.toBe(entry.components);
    expect(r.activePageId).toBe('page_1000');
  });

  it.each([
    ['', '새 페이지 이름'],
    ['펌프', '이미 해당 이름이 존재합니다.'],
  ])('refuses the name %j', (name, error) => {
    expect(createFromCatalogue(start, [entry], { ...req, name }, ids)).toEqual({ error });
  });

  it('names several pages by their labels with " (n)" while taken; the last is active', () => {
    const r = createFromCatalogue(start, [entry, entry, BUILT_IN[0]], req, ids);
    if ('error' in r) throw new Error(r.error);
    expect(r.pages.map((p) => [p.id, p.name])).toEqual([['p', '펌프'], ['page_1000_0', '펌프 (1)'], ['page_1000_1', '펌프 (2)'], ['page_1000_2', '빈 페이지']]);
    expect(r.activePageId).toBe('page_1000_2');
  });

  it('gives the plug-in the typed URL and makes the first page of an empty project the startup page', () => {
    const plugin = BUILT_IN.find((e) => e.id === 'plugin_iframe')!;
    const r = createFromCatalogue({ pages: [], activePageId: null, startupPageId: null }, [plugin], { ...req, name: 'Web', url: ' https://example.org/ ' }, ids);
    if ('error' in r) throw new Error(r.error);
    expect(r.pages[0].components).toEqual([expect.objectContaining({ type: '_plugin_iframe', url: 'https://example.org/' })]);
    expect(plugin.components[0].url).toBe('');
    expect(r.startupPageId).toBe(r.pages[0].id);
  });
});

describe('a dropped file', () => {
  it.each([
    [{ name: '공조기.sgx', size: 100 }, null],
    [{ name: 'A.SGX', size: 100 }, null],
    [{ name: 'run.js', size: 100 }, 'type'],
    [{ name: 'page.sgx.exe', size: 100 }, 'type'],
    [{ name: 'big.sgx', size: 9 * 1024 * 1024 }, 'size'],
  ] as const)('%j -> %s', (f, problem) => {
    expect(droppedFileProblem(f)).toBe(problem);
  });
});
