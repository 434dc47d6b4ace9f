import { describe, expect, it } from 'vitest';
import { placementName, uniqueLabelOnSave } from './labels';
import type { IdSource, PageComponent } from './model';
import { align, arrayCopy, copySelection, duplicate, group, paste, toggleLock, ungroup, withGroups } from './editOps';

function ids(): IdSource {
  let n = 0;
  return { now: () => 1700000000000, random36: (k) => String(n++).padStart(k, '0') };
}
const comp = (id: string, label: string, tags: Record<string, unknown> = {}, extra: Partial<PageComponent> = {}): PageComponent => ({
  id,
  type: 'Pump',
  x: 100,
  y: 100,
  width: 60,
  height: 60,
  label,
  tags,
  ...extra,
});

describe('placement', () => {
  it('names count case-insensitively', () => {
    expect(placementName('Pump', ['pump', 'PUMP_2'])).toBe('Pump_3');
  });
});

describe('label uniqueness on save', () => {
  it.each([
    ['a taken label gets the next number', comp('x', 'Pump2'), [comp('a', 'Pump2'), comp('b', 'Pump5')], 'Pump6'],
    ['a free label stays', comp('x', 'Pump7'), [comp('a', 'Pump2')], 'Pump7'],
    ['value boxes may share labels', { ...comp('x', 'T'), type: 'ValueBox' }, [{ ...comp('a', 'T'), type: 'ValueBox' }], 'T'],
  ])('%s', (_what, c, others, want) => {
    expect(uniqueLabelOnSave(c, [...others, c])).toBe(want);
  });
});

describe('copy, paste, duplicate, array', () => {
  it('Pump9 pasted beside Pump10 becomes Pump11 bound to tag_11; button values stay', () => {
    const p9 = comp('p9', 'Pump9', { sts: 'tag_9', action: 'AHU9.CMD', actionValue: '9', actionValueMode: 'custom' });
    const page = [p9, comp('p10', 'Pump10', { sts: 'tag_10' }, { x: 200 })];
    const clip = copySelection('page1', page, new Set(['p9']));
    const [copy] = paste(clip, 'page1', page, { x: 400, y: 300 }, ids());
    expect(copy).toMatchObject({ label: 'Pump11', x: 400, y: 300, tags: { sts: 'tag_11', action: 'AHU11.CMD', actionValue: '9', actionValueMode: 'custom' } });
    expect(copy.id).toMatch(/^comp_\d+_[0-9a-z]{9}$/);
  });

  it.each([
    ['공조기1 copied as 공조기2 binds AHU2.FAN', '공조기1', 'AHU1.FAN', ['공조기1'], '공조기2', 'AHU2.FAN'],
    ['(Copy) is dropped from the base', 'Fan (Copy)', 'F_1', ['Fan (Copy)'], 'Fan', 'F_1'],
    ['no number: bindings stay', 'Boiler', 'B_7', ['Boiler'], 'Boiler1', 'B_7'],
    ['leading zeros become the plain number', 'P1', 'TAG_009', ['P1'], 'P2', 'TAG_10'],
  ])('%s', (_what, label, tag, existingLabels, wantLabel, wantTag) => {
    const page = existingLabels.map((l, i) => comp(`e${i}`, l, { sts: l === label ? tag : 'other' }));
    const [copy] = duplicate(page, new Set(['e0']), ids());
    expect([copy.label, copy.tags?.sts, copy.x, copy.y]).toEqual([wantLabel, wantTag, 120, 120]);
  });

  it('pasted on another page the copies keep their bindings; no pointer offsets by 20', () => {
    const page = [comp('p9', 'Pump9', { sts: 'tag_9' })];
    const clip = copySelection('page1', page, new Set(['p9']));
    const [copy] = paste(clip, 'page2', page, null, ids());
    expect([copy.label, copy.tags?.sts, copy.x, copy.y]).toEqual(['Pump10', 'tag_9', 120, 120]);
  });

  it('array copy repeats the selection count times with the spacing, each step one number up', () => {
    const page = [comp('p1', 'Pump1', { sts: 'P1.RUN' }, { x: 0, y: 0, width: 50 })];
    const made = arrayCopy(page, new Set(['p1']), { direction: 'horizontal' }, ids());
    expect(made.map((c) => [c.label, c.tags?.sts, c.x, c.y])).toEqual([
      ['Pump2', 'P2.RUN', 80, 0],
      ['Pump3', 'P3.RUN', 160, 0],
      ['Pump4', 'P4.RUN', 240, 0],
    ]);
    const down = arrayCopy(page, new Set(['p1']), { direction: 'vertical', count: 2, spacing: 10 }, ids());
    expect(down.map((c) => c.y)).toEqual([70, 140]);
  });

  it('a copied group becomes a new group', () => {
    const page = [comp('a', 'A1', {}, { groupId: 'group_1' }), comp('b', 'B1', {}, { groupId: 'group_1' })];
    const copies = duplicate(page, new Set(['a', 'b']), ids());
    expect(copies[0].groupId).toBe(copies[1].groupId);
    expect(copies[0].groupId).not.toBe('group_1');
  });
});

describe('other edits', () => {
  const three = [comp('a', 'A', {}, { x: 10, y: 10, width: 20, height: 20 }), comp('b', 'B', {}, { x: 50, y: 40, width: 40, height: 10 }), comp('c', 'C', {}, { x: 0, y: 0 })];
  const sel = new Set(['a', 'b']);
  it.each([
    ['left', [10, 10]],
    ['right', [70, 50]],
    ['hcenter', [40, 30]],
    ['top', [10, 10]],
    ['bottom', [30, 40]],
    ['vcenter', [20, 25]],
  ] as const)('align %s', (how, [ax, bx]) => {
    const out = align(three, sel, how);
    const a = out.find((c) => c.id === 'a')!;
    const b = out.find((c) => c.id === 'b')!;
    const horizontal = how === 'left' || how === 'right' || how === 'hcenter';
    expect(horizontal ? [a.x, b.x] : [a.y, b.y]).toEqual([ax, bx]);
    expect(out.find((c) => c.id === 'c')).toEqual(three[2]);
  });

  it('group needs two; the selection widens to whole groups; ungroup clears it', () => {
    expect(group(three, new Set(['a']), ids()).some((c) => c.groupId)).toBe(false);
    const g = group(three, sel, ids());
    expect(g.filter((c) => c.groupId === 'group_1700000000000').map((c) => c.id)).toEqual(['a', 'b']);
    expect([...withGroups(g, ['a'])].sort()).toEqual(['a', 'b']);
    expect(ungroup(g, new Set(['a', 'b'])).some((c) => 'groupId' in c)).toBe(false);
  });

  it('a locked component leaves the selection', () => {
    const r = toggleLock(three, new Set(['a']));
    expect(r.components[0].locked).toBe(true);
    expect(r.selected.size).toBe(0);
  });
});
