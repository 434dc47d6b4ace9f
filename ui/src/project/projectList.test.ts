import { describe, expect, it } from 'vitest';
import { mergeProjectList } from './projectList';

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
});
