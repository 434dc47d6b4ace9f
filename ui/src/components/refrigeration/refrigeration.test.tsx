import { describe, expect, it } from 'vitest';
import { rolesFor } from '../catalog';
import { descriptorOf } from '../registry';
import type { PageComponent } from '../../pages/model';
import { drawOf, drawnState, textsOf } from '../pumps/drawingProbe';

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'r', type, x: 0, y: 0, ...extra });

describe('the refrigeration types', () => {
  // type, roles, size, palette rank (null: outside the palette), exempt, animated
  it.each([
    ['Chiller', ['sts', 'val', 'alarm'], [160, 100], 1, true, true],
    ['AbsorptionChiller', ['sts', 'val', 'alarm'], [160, 110], 2, true, false],
    ['CoolingTower', ['sts'], [110, 120], 3, true, true],
    ['AbsorptionChiller2D', ['sts', 'val', 'alarm'], [160, 100], null, false, false],
    ['AbsorptionChillerIsometric', ['sts', 'val', 'alarm'], [170, 130], null, false, false],
    ['CoolingTower2D', ['sts'], [100, 120], null, false, true],
    ['CoolingTowerIsometric', ['sts'], [130, 130], null, false, true],
  ] as const)('%s offers %j, is placed %j', (type, roles, size, rank, exempt, animated) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual(roles);
    expect(d.size).toEqual(size);
    expect(d.place(size[0], size[1])).toEqual({});
    expect(d.palette === null ? null : [d.palette.group, d.palette.rank]).toEqual(rank === null ? null : ['refrigeration', rank]);
    expect([d.click, d.conditionExempt, d.animates(comp(type, { tags: { sts: 'S' } })), d.lineLike]).toEqual(['status', exempt, animated, false]);
  });
});

describe('a chiller shows running, stopped and fault on its lamp', () => {
  const CHILLERS = ['Chiller', 'AbsorptionChiller', 'AbsorptionChiller2D', 'AbsorptionChillerIsometric'];
  it.each(CHILLERS.flatMap((type) => [
    [type, false, 0, 'stopped'],
    [type, true, 0, 'running'],
    [type, true, 1, 'fault'],
    [type, false, 1, 'fault'],
  ] as const))('%s: on %s, alarm %s → %s', (type, on, alarm, state) => {
    const shapes = drawOf(comp(type), { on, values: { alarm, val: 7.24 } });
    expect(drawnState(shapes)).toBe(state);
    expect(shapes.some((s) => s.props.name === `state-${state}`)).toBe(true);
    expect(textsOf(shapes, 'value-text')).toEqual(['7.2']);
  });

  it('the editor reads no alarm', () => {
    expect(drawnState(drawOf(comp('Chiller'), { monitoring: false, values: { alarm: 1 } }))).toBe('stopped');
  });
});

describe('a cooling tower turns its fan while it runs', () => {
  const fan = (type: string, on: boolean, now: number) => drawOf(comp(type), { on, now }).find((s) => typeof s.props.rotation === 'number')?.props.rotation;
  it.each(['CoolingTower', 'CoolingTower2D', 'CoolingTowerIsometric'])('%s', (type) => {
    expect(fan(type, true, 150)).toBeCloseTo(90, 5);
    expect(fan(type, true, 300)).toBeCloseTo(180, 5);
    expect(fan(type, false, 150)).toBe(0);
    expect(drawnState(drawOf(comp(type), { on: true }))).toBe('running');
  });
});
