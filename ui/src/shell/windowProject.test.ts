import { describe, expect, it } from 'vitest';
import { namedProject, viewerProject } from './windowProject';

describe('project handed to a window', () => {
  it.each<[string, unknown, object | null]>([
    ['a project reference', JSON.stringify({ id: 'p1', name: 'Plant', path: '/w/Plant' }), { id: 'p1', name: 'Plant', path: '/w/Plant' }],
    ['a reference inside a hand-over', JSON.stringify({ project: { id: 'p1', name: 'Plant' }, pages: [] }), { id: 'p1', name: 'Plant' }],
    ['its active page', JSON.stringify({ id: 'p1', name: 'Plant', activePageId: 'page_2' }), { id: 'p1', overrideActivePageId: 'page_2' }],
    ['an id without a name', JSON.stringify({ id: 'p1' }), { id: 'p1', name: 'p1' }],
    ['nothing handed over', null, null],
    ['empty text', '', null],
    ['broken text', '{"id":', null],
    ['no id', JSON.stringify({ name: 'Plant' }), null],
    ['a list', JSON.stringify([{ id: 'p1' }]), null],
  ])('%s', (_what, text, want) => {
    const got = viewerProject(text);
    if (want === null) expect(got).toBeNull();
    else expect(got).toMatchObject(want);
  });

  const list = [
    { id: 'local_Plant', name: 'Plant', path: '/w/Plant' },
    { id: 'p2', name: 'Tower', path: '/w/Tower' },
    'junk',
  ];
  it.each<[string, unknown, string, object]>([
    ['by id', list, 'p2', { id: 'p2', path: '/w/Tower' }],
    ['by folder name as listed', list, 'Plant', { id: 'local_Plant', path: '/w/Plant' }],
    ['by name', list, 'Tower', { id: 'p2' }],
    ['by folder path (a pop-out)', list, '/w/Tower', { id: 'p2', name: 'Tower' }],
    ['unknown: a bare reference', list, 'Other', { id: 'Other', name: 'Other' }],
    ['no list (a browser)', null, 'Other', { id: 'Other', name: 'Other' }],
  ])('names the project %s', (_what, l, key, want) => {
    expect(namedProject(l, key)).toMatchObject(want);
  });
});
