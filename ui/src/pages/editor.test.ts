import { describe, expect, it } from 'vitest';
import type { IdSource, Page } from './model';
import { createFolder, createPage, deletePage, deleteQuestion, dropPage, duplicatePage, movePage } from './pageList';
import { snapDrag, snapLineDrag } from './snap';
import { emptyHistory, record, redo, undo } from './undo';

const ids: IdSource = { now: () => 1700000000000, random36: (n) => 'a'.repeat(n) };

describe('snapping while dragging', () => {
  const others = [{ x: 200, y: 300, width: 100, height: 50 }];
  const base = { start: { x: 0, y: 0 }, others, shift: false, alt: false, scale: 1, canvas: { width: 1920, height: 1080 } };
  it.each([
    ['grid: 10 units', { x: 33, y: 47, width: 20, height: 20 }, {}, { x: 30, y: 50 }, 0],
    ['left edge to a guide within 5 px', { x: 197, y: 600, width: 20, height: 20 }, {}, { x: 200, y: 600 }, 1],
    ['right edge to a centre guide', { x: 228, y: 600, width: 20, height: 20 }, {}, { x: 230, y: 600 }, 1],
    ['a guide 6 units (6 px) away is ignored', { x: 199, y: 600, width: 2, height: 20 }, { others: [{ x: 208, y: 0, width: 100, height: 10 }] }, { x: 200, y: 600 }, 0],
    ['Alt: neither grid nor guides', { x: 197.3, y: 47.7, width: 20, height: 20 }, { alt: true }, { x: 197.3, y: 47.7 }, 0],
    ['Shift keeps the dominant axis', { x: 90, y: 20, width: 20, height: 20 }, { shift: true }, { x: 90, y: 0 }, 0],
    ['clamped to the canvas', { x: 1915, y: -40, width: 20, height: 20 }, {}, { x: 1900, y: 0 }, 0],
    ['at zoom 0.5 the same guide (3 px) snaps', { x: 199, y: 600, width: 2, height: 20 }, { scale: 0.5, others: [{ x: 208, y: 0, width: 100, height: 10 }] }, { x: 206, y: 600 }, 1],
  ])('%s', (_what, box, over, want, guides) => {
    const r = snapDrag({ ...base, ...over, box });
    expect({ x: r.x, y: r.y }).toEqual(want);
    expect(r.guides.length).toBe(guides);
  });

  it('pipes snap to the grid by their rotated bounds; with Alt to others within 10 units', () => {
    expect(snapLineDrag({ x: 33, y: 47, width: 100, height: 20 }, 0, others, false, base.canvas)).toEqual({ x: 30, y: 50 });
    // Rotated 90° about its top-left: its bounds start 20 left of x.
    expect(snapLineDrag({ x: 53, y: 47, width: 100, height: 20 }, 90, others, false, base.canvas)).toMatchObject({ y: 50 });
    expect(snapLineDrag({ x: 192, y: 600, width: 100, height: 20 }, 0, others, true, base.canvas)).toEqual({ x: 200, y: 600 });
  });
});

describe('undo', () => {
  it('one gesture is one step: continuous changes within 800 ms of each other merge', () => {
    let h = emptyHistory<number>();
    h = record(h, 0, true, 1000);
    h = record(h, 1, true, 1500);
    h = record(h, 2, true, 2200); // 700 ms after the last one: same gesture
    h = record(h, 3, true, 3100); // 900 ms later: a new gesture
    h = record(h, 4, false, 3200); // a discrete change always records
    expect(h.past).toEqual([0, 3, 4]);
  });

  it('the 31st change drops the oldest; a new change clears redo', () => {
    let h = emptyHistory<number>();
    for (let i = 0; i < 31; i++) h = record(h, i, false, i);
    expect(h.past.length).toBe(30);
    expect(h.past[0]).toBe(1);
    const u = undo(h, 31)!;
    expect(u.value).toBe(30);
    expect(u.history.future).toEqual([31]);
    expect(redo(u.history, 30)!.value).toBe(31);
    const after = record(u.history, 30, false, 100);
    expect(after.future).toEqual([]);
    expect(redo(after, 30)).toBeNull();
    expect(undo(emptyHistory<number>(), 0)).toBeNull();
  });
});

describe('page list', () => {
  const tree = (): Page[] => [
    { id: 'p1', name: 'One', components: [] },
    { id: 'f', name: 'Folder', isFolder: true, parentId: null },
    { id: 'f1', name: 'Sub 1', isFolder: true, parentId: 'f' },
    { id: 'f2', name: 'Sub 2', isFolder: true, parentId: 'f' },
    { id: 'a', name: 'A', parentId: 'f1', components: [] },
    { id: 'b', name: 'B', parentId: 'f2', components: [] },
    { id: 'p2', name: 'Two', components: [] },
  ];

  it('deleting a folder with two sub-folders deletes all of them and the active page; the first remaining page takes over', () => {
    const pages = tree();
    expect(deleteQuestion(pages, 'f')).toBe("정말 'Folder' 페이지를 삭제하시겠습니까?\n하위 페이지(4개)도 함께 삭제됩니다.");
    const s = deletePage({ pages, activePageId: 'a', startupPageId: 'b' }, 'f');
    expect(s.pages.map((p) => p.id)).toEqual(['p1', 'p2']);
    expect([s.activePageId, s.startupPageId]).toEqual(['p1', 'p1']);
  });

  it('duplicate inserts a copy after the original with new ids and becomes active', () => {
    const pages: Page[] = [{ id: 'p1', name: 'One', components: [{ id: 'c1', type: 'Text', x: 0, y: 0 }] }, { id: 'p2', name: 'Two' }];
    const r = duplicatePage({ pages, activePageId: 'p2', startupPageId: 'p1' }, 'p1', ids)!;
    expect(r.state.pages.map((p) => p.name)).toEqual(['One', 'One (복사본)', 'Two']);
    expect(r.state.pages[1].id).toBe('page_1700000000000_aaaaaaaaa');
    expect(r.state.pages[1].components?.[0].id).not.toBe('c1');
    expect(r.state.activePageId).toBe(r.state.pages[1].id);
    expect(r.toast).toBe("'One' 페이지가 복제되었습니다.");
  });

  it.each([
    ['a top-level page moves past a folder with its children', 'p2', -1, ['p1', 'p2', 'f', 'f1', 'f2', 'a', 'b']],
    ['a folder moves up carrying its children', 'f', -1, ['f', 'f1', 'f2', 'a', 'b', 'p1', 'p2']],
    ['a child swaps with its sibling', 'f2', -1, ['p1', 'f', 'f2', 'f1', 'a', 'b', 'p2']],
    ['the first cannot move up', 'p1', -1, ['p1', 'f', 'f1', 'f2', 'a', 'b', 'p2']],
  ] as const)('%s', (_what, id, dir, want) => {
    expect(movePage(tree(), id, dir).map((p) => p.id)).toEqual(want);
  });

  it('dropping a page on another moves it to that place', () => {
    expect(dropPage(tree(), 'p2', 'p1').map((p) => p.id)).toEqual(['p2', 'p1', 'f', 'f1', 'f2', 'a', 'b']);
  });

  it('creation: names must be new and non-empty; the first page of an empty project becomes the startup page', () => {
    const empty = { pages: [], activePageId: null, startupPageId: null };
    const r = createPage(empty, { name: ' 보일러실 ', basePrefix: ' AHU ', prefixOptions: 'A,B' }, ids);
    expect('error' in r).toBe(false);
    const s = r as Exclude<typeof r, { error: string }>;
    expect(s.pages[0]).toMatchObject({ name: '보일러실', icon: 'LayoutTemplate', canvasSettings: { basePrefix: 'AHU', prefixOptions: 'A,B', fixedPrefix: '' } });
    expect(s.startupPageId).toBe(s.pages[0].id);
    expect(createPage(s, { name: '보일러실' }, ids)).toEqual({ error: '이미 해당 이름이 존재합니다.' });
    expect(createFolder(s, ' ', null, ids)).toEqual({ error: '폴더 이름을 입력하세요.' });
  });
});
