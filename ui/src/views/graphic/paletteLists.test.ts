import { describe, expect, it } from 'vitest';
import { GROUPS } from '../../components/descriptor';
import { frequent, noteUse, parseUsage, SUB_TABS, symbolNameBase, type Usage } from './paletteLists';

const empty: Usage = { recent: [], counts: {} };
const placeAll = (types: string[]) => types.reduce(noteUse, empty);

describe('favourites', () => {
  it('keeps the last ten placed types, the latest first, each once', () => {
    const u = placeAll(['A', 'B', 'A', ...Array.from({ length: 12 }, (_, i) => `T${i}`), 'B']);
    expect(u.recent).toHaveLength(10);
    expect(u.recent[0]).toBe('B');
    expect(u.recent.filter((x) => x === 'B')).toHaveLength(1);
    expect(u.recent).not.toContain('A');
    expect(u.counts).toMatchObject({ A: 2, B: 2, T0: 1 });
  });

  it('lists the most placed first, ties by name, at most thirty', () => {
    expect(frequent({ Pump: 3, Chiller: 5, Boiler: 3, Fan: 0 })).toEqual(['Chiller', 'Boiler', 'Pump']);
    const many = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`T${String(i).padStart(2, '0')}`, 40 - i]));
    expect(frequent(many)).toEqual(Array.from({ length: 30 }, (_, i) => `T${String(i).padStart(2, '0')}`));
  });

  it.each([
    ['nothing stored', null, null, empty],
    ['broken JSON', '[', '{', empty],
    ['wrong shapes', '{"a":1}', '[1,2]', empty],
    ['stray entries', '["Pump", 3, null, "Fan"]', '{"Pump": 2, "Fan": "x", "Bad": -1, "Nan": null}', { recent: ['Pump', 'Fan'], counts: { Pump: 2 } }],
  ])('reads %s from storage', (_n, recent, counts, want) => {
    expect(parseUsage(recent, counts)).toEqual(want);
  });
});

describe('palette arrangement', () => {
  it('puts every palette group in exactly one sub-tab', () => {
    const placed = SUB_TABS.flatMap((s) => s.groups);
    expect([...placed].sort()).toEqual([...GROUPS].sort());
  });

  it.each([
    ['펌프 심볼.svg', '펌프심볼'],
    ['pump-1 (new).png', 'pump1new'],
    ['---.svg', 'CustomImage'],
    ['AHU_2', 'AHU_2'],
  ])('names a user graphic %s as %s', (file, base) => {
    expect(symbolNameBase(file)).toBe(base);
  });
});
