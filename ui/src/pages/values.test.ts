import { describe, expect, it } from 'vitest';
import type { TagMap } from '../api/tags';
import type { PageComponent } from './model';
import { conditionEffect, conditionHolds, indexTags, isOn, isStale, lookupValue, valueBoxText, type ValueSources } from './values';

const tagMap: TagMap = {
  AI: { t_live: { id: 't_live', value: 1 }, t_list: { id: 't_list', value: 7, quality: 'bad' } },
  VA: { v1: { id: 'v1', name: 'Virtual One', value: 3, address: 'virtual', quality: 'timeout' } },
};
const src = (over: Partial<ValueSources> = {}): ValueSources => ({
  live: { t_live: 42 },
  qualities: {},
  virtual: { logic_out: 9 },
  tagMap,
  index: indexTags(tagMap),
  ...over,
});

describe('value look-up', () => {
  it.each([
    ['the live store first', 't_live', 42],
    ['the logic virtual tags next', 'logic_out', 9],
    ['the tag lists by id', 't_list', 7],
    ['the index by name', 'Virtual One', 3],
    ['a tag that does not exist reads 0', 'nope', 0],
  ])('%s', (_what, id, want) => {
    expect(lookupValue(id, src())).toBe(want);
  });

  it.each([
    ['live quality "timeout"', 't_live', { t_live: 'timeout' }, true],
    ['live quality "Disconnected" (any case)', 't_live', { t_live: 'Disconnected' }, true],
    ['record quality "bad"', 't_list', {}, true],
    ['a virtual address is never stale', 'v1', { v1: 'bad' }, false],
    ['a missing tag is not stale', 'nope', {}, false],
    ['quality 192', 't_live', { t_live: 192 }, false],
  ])('stale: %s', (_what, id, qualities, want) => {
    expect(isStale(id, src({ qualities }))).toBe(want);
  });
});

describe('disable/hide rule', () => {
  it.each([
    ['==', 1, '1', true],
    ['==', 1.0, '1', true],
    ['==', '1.0', '1', true],
    ['==', 'ON', 'ON', true],
    ['==', 0, '1', false],
    ['!=', 0, '1', true],
    ['!=', '1.0', '1', false],
    ['>', 1, '1', false],
    ['>', 2, '1', true],
    ['<', 0, '1', true],
    ['<', 'x', '1', false],
  ])('%s: tag %s vs %s holds %s', (op, value, cv, want) => {
    expect(conditionHolds(op, value, cv)).toBe(want);
  });

  const comp = (type: string, style: Record<string, unknown>, bound = true): PageComponent => ({
    id: 'c',
    type,
    x: 0,
    y: 0,
    tags: bound ? { disableCondition: 'cond' } : {},
    style,
  });
  it.each([
    ['hide when it holds', comp('ValueBox', { conditionType: 'hide' }), 1, 'hide'],
    ['disable when it holds', comp('Button', { conditionType: 'disable', conditionOperator: '>', conditionValue: '5' }), 6, 'disable'],
    ['nothing when it does not hold', comp('Button', { conditionType: 'disable' }), 0, 'none'],
    ['nothing without a condition tag', comp('Button', { conditionType: 'hide' }, false), 1, 'none'],
    ['never for equipment and images', comp('Pump', { conditionType: 'hide' }), 1, 'none'],
    ['conditionType none', comp('Button', { conditionType: 'none' }), 1, 'none'],
  ])('%s', (_what, c, value, want) => {
    // Pumps are exempt by their descriptor.
    expect(conditionEffect(c, () => value, c.type === 'Pump')).toBe(want);
  });
});

describe('on state and value text', () => {
  const reader = (vals: Record<string, unknown>) => (role: string) => vals[role];
  it.each([
    ['sts first', { type: 'Lamp', tags: { sts: 'a', val: 'b' } }, { sts: 0, val: 5 }, false],
    ['action when no sts', { type: 'Lamp', tags: { action: 'a' } }, { action: 1 }, true],
    ['tanks read lvl', { type: 'WaterTank', tags: { sts: 's', lvl: 'l' } }, { sts: 0, lvl: 30 }, true],
    ['unbound: stored val', { type: 'Lamp', tags: {}, val: 1 }, {}, true],
    ['"true" is on', { type: 'Lamp', tags: { sts: 'a' } }, { sts: 'true' }, true],
    ['invertAction swaps 1 and 0', { type: 'Switch', tags: { sts: 'a' }, invertAction: true }, { sts: 0 }, true],
  ])('%s', (_what, c, vals, want) => {
    expect(isOn({ id: 'c', x: 0, y: 0, ...c } as PageComponent, reader(vals), true)).toBe(want);
  });

  it('in the editor fans show their idle look and others the stored val', () => {
    expect(isOn({ id: 'f', type: 'Fan', x: 0, y: 0, val: 1 }, () => 1, false)).toBe(false);
    expect(isOn({ id: 'l', type: 'Lamp', x: 0, y: 0, val: 1, tags: { sts: 'a' } }, () => 0, false)).toBe(true);
  });

  it.each([
    ['decimals empty: one decimal', { decimals: '' }, 21.456, false, '21.5'],
    ['decimals 0 with unit', { decimals: 0, unit: '°C' }, 21.6, false, '22 °C'],
    ['stale shows ERR', {}, 1, true, 'ERR'],
    ['text stays text', {}, 'RUN', false, 'RUN'],
    ['no value', {}, undefined, false, '---'],
  ])('value box: %s', (_what, style, v, stale, want) => {
    const c: PageComponent = { id: 'v', type: 'ValueBox', x: 0, y: 0, tags: { val: 't' }, style };
    expect(valueBoxText(c, () => v, stale, undefined).text).toBe(want);
  });
});
