import { describe, expect, it } from 'vitest';
import type { Page } from './model';
import { defaultActivePrefix, dynamicBindingMode, editTargetId, pageForChoice, prefixOptions, shownComponents, showsSelector, substitute } from './prefix';

describe('prefix substitution', () => {
  it.each([
    ['AHU_BASE.OA_Temp', 'AHU_BASE', 'AHU_1F', 'AHU_1F.OA_Temp'],
    ['TA_1', 'A', 'B', 'TB_1'], // also in the middle of an id
    ['A_A', 'A', 'B', 'B_B'], // every occurrence
    ['AHU_BASE.X', '', 'AHU_1F', 'AHU_BASE.X'], // no base: unchanged
    ['AHU_BASE.X', 'AHU_BASE', '', 'AHU_BASE.X'], // no active prefix: unchanged
  ])('%s with base %s and active %s reads %s', (id, base, active, want) => {
    expect(substitute(id, base, active)).toBe(want);
  });

  it.each([
    [{ fixedPrefix: 'F', basePrefix: 'B', prefixOptions: 'X1,X2' }, 'F'],
    [{ basePrefix: 'B', prefixOptions: 'X1,X2' }, 'B'],
    [{ prefixOptions: ' X1 , ,X2 ' }, 'X1'],
    [{}, ''],
  ])('active prefix of %j is %s', (cs, want) => {
    expect(defaultActivePrefix(cs)).toBe(want);
  });

  it('options are trimmed with empty items dropped; one option shows no selector', () => {
    expect(prefixOptions({ prefixOptions: ' X1 , , X2 ' })).toEqual(['X1', 'X2']);
    expect(showsSelector({ basePrefix: 'B', prefixOptions: ' X1 , , X2 ' })).toBe(true);
    expect(showsSelector({ basePrefix: 'B', prefixOptions: 'X1' })).toBe(false);
    expect(showsSelector({ prefixOptions: 'X1,X2' })).toBe(false);
  });

  it('choosing an option moves to the page with the same base prefix and that fixed prefix', () => {
    const pages: Page[] = [
      { id: 'a', name: 'A', canvasSettings: { basePrefix: 'AHU_BASE', prefixOptions: 'AHU_1F,AHU_2F' } },
      { id: 'b', name: 'B', canvasSettings: { basePrefix: 'OTHER', fixedPrefix: 'AHU_2F' } },
      { id: 'c', name: 'C', canvasSettings: { basePrefix: 'AHU_BASE', fixedPrefix: 'AHU_2F' } },
    ];
    expect(pageForChoice(pages, pages[0], 'AHU_2F')).toBe('c');
    expect(pageForChoice(pages, pages[0], 'AHU_1F')).toBeNull();
  });

  it('dynamic-binding dialog mode', () => {
    expect(dynamicBindingMode({ prefixOptions: 'A,B' })).toBe('multi');
    expect(dynamicBindingMode({ prefixOptions: 'A,B', fixedPrefix: 'A' })).toBe('fixed');
    expect(dynamicBindingMode({})).toBe('fixed');
  });
});

describe('mirror pages', () => {
  const src: Page = { id: 'src', name: 'S', components: [{ id: 'c1', type: 'ValueBox', x: 0, y: 0 }] };
  const own = [{ id: 'm1', type: 'Text', x: 0, y: 0 }];
  it.each([
    ['names an existing page: its components, edits go there', 'src', ['c1'], 'src'],
    ['source gone: its own components', 'gone', ['m1'], 'mirror'],
    ['names itself: its own components', 'mirror', ['m1'], 'mirror'],
  ])('%s', (_what, sourcePageId, shown, target) => {
    const mirror: Page = { id: 'mirror', name: 'M', components: own, canvasSettings: { sourcePageId } };
    const pages = [src, mirror];
    expect(shownComponents(mirror, pages).map((c) => c.id)).toEqual(shown);
    expect(editTargetId(mirror, pages)).toBe(target);
  });

  it('records without a string id or type are skipped', () => {
    const p: Page = { id: 'p', name: 'P', components: [{ id: 'ok', type: 'Text' }, { id: 3, type: 'Text' }, { id: 'x' }] as never };
    expect(shownComponents(p, [p]).map((c) => c.id)).toEqual(['ok']);
  });
});
