import { describe, expect, it } from 'vitest';
import { accidentFreeDays, donePercent, parseChecked } from './maintenance';

describe('maintenance figures', () => {
  const today = new Date(2026, 11, 18, 15, 30);
  it.each([
    ['2026-12-18', 0],
    ['2026-12-17', 1],
    ['2025-09-18', 456],
    ['2026-12-25', 0], // a start date in the future
    ['garbage', 0],
  ])('from %s: %i days', (start, want) => expect(accidentFreeDays(start, today)).toBe(want));

  it.each([
    [0, 0],
    [2, 40],
    [5, 100],
  ])('%i ticked: %i per cent', (n, want) => expect(donePercent(n)).toBe(want));

  it('keeps only known item ids from storage', () => {
    expect(parseChecked('["1","3","9"]')).toEqual(['1', '3']);
    expect(parseChecked('{bad')).toEqual([]);
    expect(parseChecked(null)).toEqual([]);
  });
});
