import { describe, expect, it } from 'vitest';
import { viewModeHash, viewModeOf, type ViewMode } from './viewMode';

describe('graphic view mode', () => {
  it.each<[string, ViewMode]>([
    ['#/edit/graphic?view=wiresheet', 'wiresheet'],
    ['#/edit/graphic/?page=p1&view=wiresheet', 'wiresheet'],
    ['#/edit/graphic', 'page'],
    ['#/edit/graphic?view=page', 'page'],
    ['#/edit/graphic?view=Wiresheet', 'page'],
    // Only the editor's graphic route shows the sheet in place of the page.
    ['#/monitor/graphic?view=wiresheet', 'page'],
    ['#/edit/trend?view=wiresheet', 'page'],
    ['#/edit/graphics?view=wiresheet', 'page'],
    ['', 'page'],
  ])('%s shows the %s', (hash, mode) => expect(viewModeOf(hash)).toBe(mode));

  it.each<[string, ViewMode, string]>([
    ['#/edit/graphic', 'wiresheet', '#/edit/graphic?view=wiresheet'],
    ['#/edit/graphic?view=wiresheet', 'page', '#/edit/graphic'],
    ['#/edit/graphic?page=p1', 'wiresheet', '#/edit/graphic?page=p1&view=wiresheet'],
    ['#/edit/graphic?page=p1&view=wiresheet', 'page', '#/edit/graphic?page=p1'],
    ['#/edit/graphic?view=wiresheet', 'wiresheet', '#/edit/graphic?view=wiresheet'],
  ])('%s switched to %s is %s, and reads back as that mode', (hash, mode, want) => {
    expect(viewModeHash(hash, mode)).toBe(want);
    expect(viewModeOf(want)).toBe(mode);
  });
});
