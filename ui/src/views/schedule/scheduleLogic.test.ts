import { describe, expect, it } from 'vitest';
import {
  dataOf,
  dayRanges,
  editRun,
  emptyGrid,
  formOf,
  monthCells,
  moveNode,
  newForm,
  paintSpan,
  quickSet,
  removeNode,
  runText,
  runs,
  setRect,
  weeklyHours,
  withStored,
  type Grid,
  type TreeNode,
} from './scheduleLogic';

const on = (g: Grid, day: number) => g[day].flatMap((v, s) => (v ? [s] : []));
const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);

describe('grid and record', () => {
  it('reads a stored record and writes it back the same, values as numbers', () => {
    const stored = {
      grid: emptyGrid().map((d, i) => d.map((_, s) => (i === 2 && s >= 18 && s < 36) || (i === 6 && s === 47))),
      effectiveStart: '2026-01-01',
      effectiveEnd: '',
      excludeWeekend: true,
      excludeHoliday: false,
      inverted: true,
      activeValue: 50,
      inactiveValue: 0,
    };
    const f = formOf(stored);
    expect(f.activeValue).toBe('50');
    expect(dataOf(f)).toEqual(stored);
    expect(runs(f.grid).map(runText)).toEqual(['화 09:00 ~ 18:00', '토 23:30 ~ 24:00']);
  });

  it.each([
    ['no data', null],
    ['a first day of 24 slots', { grid: Array.from({ length: 7 }, () => Array(24).fill(true)) }],
    ['no grid', { excludeWeekend: true }],
  ])('%s reads as an empty week', (_, data) => {
    expect(formOf(data).grid).toEqual(emptyGrid());
  });

  it.each([
    ['1.5', '-2', 1.5, -2],
    ['켜짐', '', 0, 0],
    [' 7 ', '0x10', 7, 16],
  ])('values %j and %j are saved as %d and %d', (a, b, wa, wb) => {
    const d = dataOf({ ...newForm(), activeValue: a, inactiveValue: b });
    expect([d.activeValue, d.inactiveValue]).toEqual([wa, wb]);
  });
});

describe('editing', () => {
  it('quick add 22:00 to 06:00 on Monday wraps past midnight; equal hours do nothing; clearing takes it back', () => {
    const g = quickSet(emptyGrid(), 22, 6, [1], true);
    expect(on(g, 1)).toEqual([...range(0, 11), ...range(44, 47)]);
    expect(on(g, 0)).toEqual([]);
    expect(quickSet(g, 5, 5, [1], false)).toBe(g);
    expect(quickSet(g, 0, 24, [1], false)).toEqual(emptyGrid());
    expect(on(quickSet(emptyGrid(), 9, 18, [3, 5], true), 5)).toEqual(range(18, 35));
  });

  it('a rectangle covers days × slots between the two cells in any order', () => {
    const g = setRect(emptyGrid(), { day: 4, slot: 20 }, { day: 2, slot: 17 }, true);
    expect([on(g, 1), on(g, 2), on(g, 3), on(g, 4), on(g, 5)]).toEqual([[], range(17, 20), range(17, 20), range(17, 20), []]);
    expect(on(paintSpan(g, 3, 19, 18, false), 3)).toEqual([17, 20]);
  });

  it('a run to midnight reads 24:00; editing one moves it, and refuses a start not before the end', () => {
    const g = paintSpan(emptyGrid(), 2, 36, 47, true);
    const [run] = runs(g);
    expect(runText(run)).toBe('화 18:00 ~ 24:00');
    const moved = editRun(g, run, '08:10', '00:00');
    expect('grid' in moved && on(moved.grid, 2)).toEqual(range(16, 47));
    const half = editRun(g, run, '07:45', '09:59');
    expect('grid' in half && on(half.grid, 2)).toEqual(range(15, 18));
    expect(editRun(g, run, '10:00', '10:15')).toEqual({ error: 'schedule.err.startAfterEnd' });
    expect(editRun(g, run, '25:00', '10:00')).toEqual({ error: 'schedule.err.time' });
  });

  it('sums the week in hours and shows no range on an excluded weekend day', () => {
    const g = paintSpan(paintSpan(emptyGrid(), 6, 0, 3, true), 1, 10, 15, true);
    expect(weeklyHours(g)).toBe('5.0');
    expect(dayRanges({ grid: g, excludeWeekend: false }, 6)).toEqual(['00:00 ~ 02:00']);
    expect(dayRanges({ grid: g, excludeWeekend: true }, 6)).toEqual([]);
    expect(dayRanges({ grid: g, excludeWeekend: true }, 1)).toEqual(['05:00 ~ 08:00']);
  });

  it('lays a month out from its first weekday', () => {
    const feb = monthCells(2026, 1);
    expect(feb[0]).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(feb.length).toBe(4);
    const mar = monthCells(2026, 2);
    expect(mar[0]).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(mar[4]).toEqual([29, 30, 31, null, null, null, null]);
  });
});

describe('target tree', () => {
  const tree: TreeNode[] = [
    { id: 'f1', name: '공조', type: 'folder', isOpen: true, children: [{ id: 'AHU1', name: 'AHU1', type: 'file', tagId: 'AHU1' }] },
    { id: 'P1', name: 'P1', type: 'file', tagId: 'P1' },
  ];
  it('adds stored schedules missing from the tree at its root, once', () => {
    expect(withStored(tree, ['AHU1', 'FAN2', 'FAN2']).map((n) => n.id)).toEqual(['f1', 'P1', 'FAN2']);
  });
  it('removes a folder with its targets and moves targets into folders, never a folder into itself', () => {
    expect(removeNode(tree, 'f1').removed.map((t) => t.tagId)).toEqual(['AHU1']);
    const moved = moveNode(tree, 'P1', 'f1');
    expect(moved.length).toBe(1);
    expect((moved[0] as { children: TreeNode[] }).children.map((n) => n.id)).toEqual(['AHU1', 'P1']);
    expect(moveNode(tree, 'f1', 'f1')).toEqual(tree);
  });
});
