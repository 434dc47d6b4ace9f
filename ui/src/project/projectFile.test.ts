import { describe, expect, it } from 'vitest';
import { addRecent, firstPage, migratePages, openProjectFile, pagesFrom, projectFileText, type Page } from './projectFile';

const page = (id: string, name = id, extra: Partial<Page> = {}): Page => ({ id, name, components: [], ...extra });

describe('project file', () => {
  it('writes the project file with its schema version, pretty-printed', () => {
    const text = projectFileText({ name: '', pages: [page('p1')], activePageId: 'p1', startupPageId: null, now: new Date(0) });
    expect(JSON.parse(text)).toEqual({
      name: 'Untitled',
      schemaVersion: 2,
      pages: [page('p1')],
      activePageId: 'p1',
      startupPageId: null,
      exportedAt: '1970-01-01T00:00:00.000Z',
    });
    expect(text).toContain('\n  "schemaVersion": 2');
  });

  it('reads a missing or broken page list as the default page', () => {
    expect(pagesFrom('')).toEqual([{ id: 'main', name: '새 화면', components: [] }]);
    expect(pagesFrom('{oops')).toHaveLength(1);
    expect(pagesFrom('[{"id":"a","name":"A"}]')).toEqual([{ id: 'a', name: 'A' }]);
    expect(pagesFrom('[{"id":"main","name":"Main Overview"},{"id":"b","name":"Main Overview"}]').map((p) => p.name)).toEqual(['종합화면', 'Main Overview']);
  });

  it.each([
    ['nope', '유효하지 않은 프로젝트 파일입니다.'],
    ['{"name":"x"}', '프로젝트 파일에 페이지 데이터가 없습니다.'],
  ])('refuses %s', (text, error) => expect(openProjectFile(text)).toEqual({ ok: false, error }));

  it('migrates a version 1 project (no schemaVersion) on open', () => {
    const v1 = JSON.stringify({
      name: 'old',
      pages: [{ id: 'p', name: 'P', components: [{ id: 'c1' }, { id: 'c2', tags: { value: 'T' }, style: { enableZoomOnClick: true, color: 'red' } }] }],
      activePageId: 'p',
    });
    const r = openProjectFile(v1);
    if (!r.ok) throw new Error(r.error);
    expect(r.notice).toBe('프로젝트가 v1 → v2로 자동 업그레이드되었습니다.');
    expect(r.pages[0].components).toEqual([
      { id: 'c1', tags: {}, style: { enableZoomOnClick: false } },
      { id: 'c2', tags: { value: 'T' }, style: { enableZoomOnClick: true, color: 'red' } },
    ]);
  });

  it('opens a newer project with a warning and no migration', () => {
    const r = openProjectFile(JSON.stringify({ schemaVersion: 3, pages: [{ id: 'p', components: [{ id: 'c' }] }] }));
    if (!r.ok) throw new Error(r.error);
    expect(r.warning).toContain('v3');
    expect(r.pages[0].components).toEqual([{ id: 'c' }]);
    expect(migratePages(r.pages, 2)).toBe(r.pages);
  });
});

describe('first page', () => {
  const pages = [page('f', 'folder', { isFolder: true }), page('a', '메인'), page('b', '공조 설비'), page('c', '수배전반 단선도')];
  const base = { pages, popoutOrViewer: false, pageIdParam: null, mode: null };
  it.each<[object, string | null]>([
    [{ popoutOrViewer: true, pageIdParam: 'b' }, 'b'],
    [{ popoutOrViewer: false, pageIdParam: 'b' }, 'a'],
    [{ mode: 'power' }, 'c'],
    [{ mode: 'mech' }, 'b'],
    [{ mode: 'power', pages: [page('x', 'one'), page('y', 'two')] }, 'y'],
    [{ mode: 'power', pages: [page('x', 'one')] }, 'x'],
    [{ overrideActivePageId: 'c', startupPageId: 'b' }, 'c'],
    [{ startupPageId: 'b', activePageId: 'c' }, 'b'],
    [{ startupPageId: 'f', activePageId: 'c' }, 'c'],
    [{ activePageId: 'gone' }, 'a'],
  ])('%j -> %s', (o, id) => expect(firstPage({ ...base, ...o } as never)).toBe(id));
});

describe('recent projects', () => {
  it('puts the opened project first, drops duplicates and keeps nine', () => {
    const nine = Array.from({ length: 9 }, (_, i) => ({ id: `p${i}`, name: `P${i}`, path: `/p${i}`, openedAt: i }));
    const r = addRecent(nine, { id: 'new', name: 'N', path: '/new' }, 100);
    expect(r).toHaveLength(9);
    expect(r[0]).toEqual({ id: 'new', name: 'N', path: '/new', openedAt: 100 });
    expect(r.map((x) => x.id)).not.toContain('p8');
    const again = addRecent(r, { id: 'other', name: 'P3', path: '/p3' }, 200);
    expect(again.filter((x) => x.path === '/p3')).toHaveLength(1);
  });
});
