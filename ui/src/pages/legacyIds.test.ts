import { describe, expect, it } from 'vitest';
import { legacyMap, planLegacyMigration, type LegacyTag } from './legacyIds';
import type { Page } from './model';

const tags: LegacyTag[] = [
  { id: 'tag_1', name: 'AHU  Fan', type: 'bo', address: '1', alias: 'AHU_FAN' },
  { id: 'tag_COM1_5', name: 'AHU Fan', type: 'BO' },
  { id: 'tag_2', name: 'Temp', type: 'AI', address: '2' },
  { id: 'tag_COM1_7', name: 'Temp', type: 'AO' },
  { id: 'tag_COM2_2', name: 'Temp', type: 'AO' },
  { id: 'tag_3', name: 'Pump', type: 'BI', address: '3' },
  { id: 'tag_COM1_8', name: 'Pump', type: 'BI' },
  { id: 'tag_COM1_9', name: 'Pump', type: 'BO' },
  { id: 'tag_4', name: 'Old', type: 'AI' },
  { id: 'tag_5', name: 'Kept', type: 'AI', address: '9' },
];

const page = (id: string, tagsOf: Record<string, string>): Page => ({ id, name: id, components: [{ id: 'c', type: 'Lamp', x: 0, y: 0, tags: tagsOf }] });

describe('legacy tag ids', () => {
  it('maps by name, then by type, then by the trailing number', () => {
    expect(legacyMap(tags)).toEqual({ tag_1: 'tag_COM1_5', tag_2: 'tag_COM2_2', tag_3: 'tag_COM1_8' });
  });

  it('rewrites ids and "<prefix>:<id>" everywhere, moves the alias and deletes unused legacy tags', () => {
    const plan = planLegacyMigration({
      tags,
      pages: [page('a', { sts: 'tag_1', val: 'dev:tag_2', action: 'tag_10', alarm: 'tag_5' })],
      rules: [{ tagId: 'tag_3' }],
      wiresheet: { nodes: [{ tag: 'tag_1' }] },
      historyModels: [],
      reportModels: [{ cols: ['tag_2x'] }],
    });
    expect(plan.unresolved).toEqual([{ page: 'a', ids: ['tag_10'] }]);
    // The page with an unresolvable reference stays exactly as it was.
    expect(plan.pages[0].components).toEqual([expect.objectContaining({ tags: { sts: 'tag_1', val: 'dev:tag_2', action: 'tag_10', alarm: 'tag_5' } })]);
    expect(plan.rules).toEqual([{ tagId: 'tag_COM1_8' }]);
    expect(plan.wiresheet).toEqual({ nodes: [{ tag: 'tag_COM1_5' }] });
    expect(plan.reportModels).toEqual([{ cols: ['tag_2x'] }]);
    expect(plan.count).toBe(2);
    expect(plan.aliasMoves).toEqual([{ id: 'tag_COM1_5', name: 'AHU Fan', type: 'BO', alias: 'AHU_FAN', mobileExpose: true }]);
    // tag_1 and tag_2 stay in use on the unchanged page; tag_5 is in use; tag_4 has no address.
    expect(plan.deletes).toEqual(['tag_3', 'tag_4']);
  });

  it('rewrites a page whose references all resolve and leaves identity of untouched parts', () => {
    const other = page('b', { sts: 'FOO' });
    const plan = planLegacyMigration({
      tags,
      pages: [page('a', { sts: 'tag_1', val: 'dev:tag_2', alarm: 'tag_5' }), other],
      rules: [],
      wiresheet: {},
      historyModels: [],
      reportModels: [],
    });
    expect(plan.unresolved).toEqual([]);
    expect((plan.pages[0].components as Array<{ tags: unknown }>)[0].tags).toEqual({ sts: 'tag_COM1_5', val: 'dev:tag_COM2_2', alarm: 'tag_5' });
    expect(plan.pages[1]).toBe(other);
    expect(plan.rulesChanged).toBe(false);
    expect(plan.deletes).toEqual(['tag_1', 'tag_2', 'tag_3', 'tag_4']);
  });
});
