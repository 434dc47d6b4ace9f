import { describe, expect, it } from 'vitest';
import { addFolder, folderName, mergeProjectList, renameEntry } from './projectList';

describe('project list', () => {
  it('merges the found folders into the stored list, newest first, without duplicates', () => {
    const stored = [
      { id: 'p1', name: 'old name', path: '/projects/a', createdAt: 1 },
      { id: 'p2', name: 'Keyed', nameKey: 'k.main', path: '/projects/k', createdAt: 2 },
      { id: 'p3', name: 'Same Name', createdAt: 3 },
    ];
    const listed = [
      { id: 'local_a', name: 'A', path: '/projects/a', createdAt: 10 },
      { id: 'local_k', name: 'K', path: '/projects/k', createdAt: 5 },
      { id: 'local_b', name: 'B', path: '/projects/b', createdAt: 20 },
      { id: 'local_s', name: 'samename', path: '/projects/s', createdAt: 1 },
    ];
    const r = mergeProjectList(stored, listed, '1.2.339');
    expect(r.map((p) => [p.id, p.name])).toEqual([
      ['local_b', 'B'],
      ['p1', 'A'],
      ['p2', 'Keyed'],
      ['p3', 'Same Name'],
    ]);
    expect(r[0].version).toBe('1.2.339');
  });

  it.each([
    ['/home/u/Documents/Ombrel/projects/공장', '공장'],
    ['/home/u/projects/site-2/', 'site-2'],
    ['C:\\Users\\u\\Documents\\Ombrel\\projects\\B동', 'B동'],
    ['plain', 'plain'],
  ])('the folder name of %s is %s', (path, name) => expect(folderName(path)).toBe(name));

  it('an opened folder is added once and selected; a renamed entry takes the new name and path', () => {
    const first = addFolder([], '/p/공장', 1000, '1.2.339');
    expect(first.list).toEqual([{ id: 'p1000', name: '공장', path: '/p/공장', createdAt: 1000, version: '1.2.339' }]);
    const again = addFolder(first.list, '/p/공장', 2000, '1.2.339');
    expect(again).toEqual({ list: first.list, id: 'p1000' });
    const renamed = renameEntry([...again.list, { id: 'k', name: 'Keyed', nameKey: 'x', path: '/p/k' }], 'p1000', '본관', '/p/본관');
    expect(renamed.map((p) => [p.id, p.name, p.path])).toEqual([
      ['p1000', '본관', '/p/본관'],
      ['k', 'Keyed', '/p/k'],
    ]);
  });
});
