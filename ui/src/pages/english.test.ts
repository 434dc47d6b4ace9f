import { afterEach, describe, expect, it } from 'vitest';
import { useLangStore } from '../messages';
import type { IdSource, Page } from './model';
import { createFolder, createPage, deleteQuestion, duplicatePage } from './pageList';
import { portMoveToast } from './rewrite';
import { importTemplate } from './templates';

const ids: IdSource = { now: () => 1700000000000, random36: (n) => 'a'.repeat(n) };
const pages: Page[] = [
  { id: 'f', name: 'Plant', isFolder: true, components: [] },
  { id: 'p', name: 'Boiler room', parentId: 'f', components: [] },
];
const state = { pages, activePageId: 'p', startupPageId: 'p' };

afterEach(() => useLangStore.setState({ lang: 'ko' }));

describe('the page operations in English', () => {
  it('speak English while the stored copy name stays Korean', () => {
    useLangStore.setState({ lang: 'en' });
    expect(deleteQuestion(pages, 'f')).toBe("Really delete page 'Plant'?\nIts 1 sub-pages are deleted as well.");
    expect(createPage(state, { name: 'Boiler room' }, ids)).toEqual({ error: 'That name already exists.' });
    expect(createPage(state, { name: ' ' }, ids)).toEqual({ error: 'New page name' });
    expect(createFolder(state, '', null, ids)).toEqual({ error: 'Enter a folder name.' });
    const dup = duplicatePage(state, 'p', ids)!;
    expect(dup.toast).toBe("Page 'Boiler room' was duplicated.");
    expect(dup.state.pages[2].name).toBe('Boiler room (복사본)');
    expect(importTemplate('{"name":"x"}', 'x.sgx', ids)).toEqual({ ok: false, title: 'Reading the template file failed', message: 'This is not a valid template file.' });
    expect([portMoveToast(2), portMoveToast(0)]).toEqual([
      'Moved 2 tag bindings in pages, alarms, logic, history and reports to the new tags.',
      'No bindings in pages, alarms or logic needed changing.',
    ]);
  });
});
