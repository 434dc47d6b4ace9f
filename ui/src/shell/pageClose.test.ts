import { describe, expect, it } from 'vitest';
import type { Page } from '../pages/model';
import { closeAllBut } from './pageClose';

const page = (id: string, o: Partial<Page> = {}): Page => ({ id, name: id, components: [], ...o }) as Page;

describe('closing all pages but the active one', () => {
  it('keeps the active page alone, at the top level, as the startup page', () => {
    const pages = [page('folder', { isFolder: true }), page('a', { parentId: 'folder' }), page('b')];
    const r = closeAllBut({ pages, activePageId: 'a', startupPageId: 'b' });
    expect(r).toEqual({ pages: [{ ...pages[1], parentId: null }], activePageId: 'a', startupPageId: 'a' });
  });

  it.each([
    ['one page', [page('a')], 'a'],
    ['no active page', [page('a'), page('b')], null],
  ])('has nothing to close with %s', (_what, pages, active) => {
    expect(closeAllBut({ pages, activePageId: active, startupPageId: null })).toBeNull();
  });
});
