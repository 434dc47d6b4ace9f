import { describe, expect, it } from 'vitest';
import { prefsFrom } from './paletteShown';

describe('window preferences', () => {
  it.each([
    ['nothing stored', null, { sidebar: true, palette: true }],
    ['not an object', [false], { sidebar: true, palette: true }],
    ['palette hidden', { palette: false }, { sidebar: true, palette: false }],
    ['side bar hidden, other keys kept', { sidebar: false, zoom: 120 }, { sidebar: false, palette: true, zoom: 120 }],
    ['only false hides', { palette: 0, sidebar: 'no' }, { sidebar: true, palette: true }],
  ])('%s', (_, stored, prefs) => {
    expect(prefsFrom(stored)).toEqual(prefs);
  });
});
