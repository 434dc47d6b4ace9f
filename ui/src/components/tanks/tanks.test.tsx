import { describe, expect, it } from 'vitest';
import { rolesFor } from '../catalog';
import { descriptorOf } from '../registry';
import { isOn } from '../../pages/values';
import type { PageComponent } from '../../pages/model';
import { drawOf, drawnState, textsOf, type DrawnShape } from '../pumps/drawingProbe';
import { FULL_SHARE } from './tankDrawing';

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 't', type, x: 0, y: 0, ...extra });

describe('the tank types', () => {
  // type, roles (single), roles (dual), size, palette rank (null: outside the palette), animated
  it.each([
    ['WaterReservoirAB', ['val'], ['val', 'val2'], [220, 140], 1, false],
    ['WaterTank', ['val'], ['val', 'val2'], [120, 110], 2, false],
    ['HighTank', ['lvl'], ['lvl'], [100, 130], 3, false],
    ['FireTank', ['lvl'], ['lvl'], [120, 100], 4, false],
    ['Tank', ['lvl'], ['lvl'], [80, 120], 5, false],
    ['WaterTank3D', ['val'], ['val', 'val2'], [540, 365], 6, false],
    ['FireTank3D', ['val'], ['val'], [200, 160], 7, false],
    ['SepticTank3D', ['sts'], ['sts'], [240, 140], 8, true],
    ['FireWaterTankLP', ['val'], ['val'], [120, 90], null, false],
    ['SepticTankLP', ['val'], ['val'], [150, 80], null, false],
  ] as const)('%s offers %j (dual: %j), is placed %j', (type, single, dual, size, rank, animated) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual(single);
    expect(rolesFor(comp(type, { tankMode: 'dual' }))).toEqual(dual);
    expect(d.size).toEqual(size);
    expect(d.place(size[0], size[1])).toEqual({});
    expect(d.palette === null ? null : [d.palette.group, d.palette.rank]).toEqual(rank === null ? null : ['tanks', rank]);
    expect([d.click, d.conditionExempt, d.animates(comp(type, { tags: { sts: 'S' } })), d.lineLike]).toEqual(['status', true, animated, false]);
  });
});

const fills = (shapes: DrawnShape[]) => shapes.filter((s) => s.props.name === 'level-fill').map((s) => Number(s.props.height));

describe('a tank shows its level', () => {
  it.each([
    ['Tank', { lvl: 48 }, '48%', 0.48],
    ['HighTank', { lvl: 48.25 }, '48.3%', 0.4825],
    ['FireTank', { lvl: 150 }, '150%', 1],
    ['FireTank', { lvl: -5 }, '-5%', 0],
    ['FireTank', {}, '0%', 0],
  ])('%s with %j: text %s, bar at %s of its height', (type, values, text, share) => {
    const shapes = drawOf(comp(type), { values });
    expect(textsOf(shapes, 'level-text')).toEqual([text]);
    // Against the same tank full.
    expect(fills(shapes)[0] / fills(drawOf(comp(type), { values: { lvl: 100 } }))[0]).toBeCloseTo(share, 5);
  });

  it('a water tank clamps its level and fills 80 % of its height at full, its text to one decimal', () => {
    const at = (val: unknown) => drawOf(comp('WaterTank', { width: 120, height: 110 }), { values: { val } });
    const full = fills(at(100))[0];
    expect(fills(at(50))[0] / full).toBeCloseTo(0.5, 5);
    expect(fills(at(130))[0]).toBe(full);
    expect(fills(at(-10))[0]).toBe(0);
    // The face is the tank less its plinth; full water is 80 % of it.
    expect(full / (110 - 110 * 0.06 - 1 - 1)).toBeCloseTo(FULL_SHARE, 2);
    expect(textsOf(at(62.54), 'level-text')).toEqual(['62.5%']);
  });

  it.each(['WaterTank', 'WaterReservoirAB', 'WaterTank3D'])('%s in dual mode shows basins A and B from val and val2', (type) => {
    const shapes = drawOf(comp(type, { tankMode: 'dual' }), { values: { val: 30, val2: 70 } });
    expect(drawnState(shapes)).toBe('level 30,70');
    expect(textsOf(shapes, 'basin-text')).toEqual(['A조', 'B조']);
    expect(textsOf(shapes, 'level-text')).toEqual(['30.0%', '70.0%']);
    const [a, b] = fills(shapes);
    expect(b / a).toBeCloseTo(70 / 30, 5);
    const single = drawOf(comp(type), { values: { val: 30, val2: 70 } });
    expect([textsOf(single, 'basin-text'), textsOf(single, 'level-text')]).toEqual([[], ['30.0%']]);
  });

  it('the level text follows showLevelLabel, levelFontSize and levelTextColor', () => {
    expect(textsOf(drawOf(comp('WaterReservoirAB', { showLevelLabel: false }), { values: { val: 10 } }), 'level-text')).toEqual([]);
    const t = drawOf(comp('WaterTank3D', { levelFontSize: 40, levelTextColor: '#facc15' }), { values: { val: 10 } }).find((s) => s.props.name === 'level-text')!;
    expect([t.props.fontSize, t.props.fill]).toEqual([40, '#facc15']);
  });

  it.each([
    ['WaterTank3D', { lvl: 20, val: 80 }, 'level 20'],
    ['FireTank3D', { lvl: 20, val: 80 }, 'level 20'],
    ['FireWaterTankLP', { val: 80 }, 'level 80'],
    ['SepticTankLP', { lvl: 20, val: 80 }, 'level 20'],
  ])('%s reads lvl before val: %j → %s', (type, values, want) => {
    expect(drawnState(drawOf(comp(type), { values }))).toBe(want);
  });

  it('the editor shows the stored val', () => {
    expect(drawnState(drawOf(comp('Tank', { val: 35 }), { monitoring: false, values: { lvl: 80 } }))).toBe('level 35');
    expect(drawnState(drawOf(comp('WaterTank'), { monitoring: false }))).toBe('level 0');
  });

  it('a tank type is on from lvl, else val, in monitoring', () => {
    const read = (v: Record<string, unknown>) => (r: string) => v[r];
    expect(isOn(comp('WaterTank', { tags: { lvl: 'L', val: 'V' } }), read({ lvl: 0, val: 50 }), true)).toBe(false);
    expect(isOn(comp('WaterTank', { tags: { val: 'V' } }), read({ val: 50 }), true)).toBe(true);
  });
});

describe('the septic tank', () => {
  it('aerates while sts runs, its contents at 70 % unless a level is bound', () => {
    const bubbles = (shapes: DrawnShape[]) => shapes.filter((s) => s.props.name === 'bubbles').length;
    const on = drawOf(comp('SepticTank3D'), { values: { sts: 1 } });
    const off = drawOf(comp('SepticTank3D'), { values: { sts: 0 } });
    expect([drawnState(on), drawnState(off)]).toEqual(['running 70', 'stopped 70']);
    expect(bubbles(on)).toBeGreaterThan(0);
    expect(bubbles(off)).toBe(0);
    expect(drawnState(drawOf(comp('SepticTank3D'), { values: { sts: 1, val: 40 } }))).toBe('running 40');
  });
});
