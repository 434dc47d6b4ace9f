import { describe, expect, it } from 'vitest';
import { rolesFor } from '../catalog';
import { descriptorOf } from '../registry';
import { isOn } from '../../pages/values';
import type { PageComponent } from '../../pages/model';
import { drawOf, drawnState, fillsOf, textsOf } from '../pumps/drawingProbe';
import { RUN_COLOURS } from '../pumps/equipmentState';

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'h', type, x: 0, y: 0, ...extra });
const PIPE = { style: { strokeColor: '#94a3b8', strokeWidth: 6, lineType: 'solid' } };

describe('the heat source types', () => {
  // type, roles, size, placement fields, palette rank (null: outside the palette), exempt, animated, dragged as a line
  it.each([
    ['Boiler', ['sts', 'temp'], [120, 200], {}, 1, true, true, false],
    ['Hex', [], [90, 100], {}, 2, true, false, false],
    ['PipeHeatingCoil', ['sts'], [160, 30], PIPE, 3, false, false, true],
    ['WaterTankHeatingCoilFull', ['sts'], [200, 140], {}, 4, true, false, false],
    ['HeatExchangerLP', ['sts', 'val'], [100, 70], {}, null, true, false, false],
  ] as const)('%s offers %j, is placed %j with %j', (type, roles, size, place, rank, exempt, animated, lineLike) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual(roles);
    expect(d.size).toEqual(size);
    expect(d.place(size[0], size[1])).toEqual(place);
    expect(d.palette === null ? null : [d.palette.group, d.palette.rank]).toEqual(rank === null ? null : ['heatSource', rank]);
    expect([d.click, d.conditionExempt, d.animates(comp(type, { tags: { sts: 'S' } })), d.lineLike]).toEqual(['status', exempt, animated, lineLike]);
  });

  it('a heating coil pipe flows like the other pipes when its animation is "flow"', () => {
    expect(descriptorOf('PipeHeatingCoil').animates(comp('PipeHeatingCoil', { animations: { type: 'flow' } }))).toBe(true);
  });
});

describe('the boiler', () => {
  it.each([
    [true, { temp: 72.46 }, 'running', '72.5℃', true],
    [false, { temp: 40 }, 'stopped', '40.0℃', false],
    [true, {}, 'running', '--.-℃', true],
  ])('on %s with %j: %s, shows %s, flame %s', (on, values, state, text, flame) => {
    const shapes = drawOf(comp('Boiler'), { on, values, now: 100 });
    expect(drawnState(shapes)).toBe(state);
    expect(textsOf(shapes, 'temp-text')).toEqual([text]);
    expect(shapes.some((s) => s.props.name === 'flame')).toBe(flame);
    expect(shapes.some((s) => s.props.name === `state-${state}`)).toBe(true);
  });

  it('its flame flickers with the clock', () => {
    const tip = (now: number) => (drawOf(comp('Boiler'), { on: true, now }).find((s) => s.props.fill === '#f97316')!.props.points as number[])[5];
    expect(tip(0)).not.toBe(tip(150));
  });
});

describe('the heating coils', () => {
  it.each([
    ['PipeHeatingCoil', true, '#f97316'],
    ['PipeHeatingCoil', false, RUN_COLOURS.stopped],
    ['WaterTankHeatingCoilFull', true, '#ef4444'],
    ['WaterTankHeatingCoilFull', false, RUN_COLOURS.stopped],
  ])('%s on %s draws its coil %s', (type, on, colour) => {
    const shapes = drawOf(comp(type, PIPE), { on });
    expect(shapes.find((s) => s.props.name === 'coil')!.props.stroke).toBe(colour);
    expect(drawnState(shapes)).toBe(on ? 'running' : 'stopped');
  });

  it('the coil pipe takes the pipe colour of its style', () => {
    expect(shapes('#ef4444')).toContain('#ef4444');
    function shapes(strokeColor: string) {
      return drawOf(comp('PipeHeatingCoil', { style: { strokeColor, strokeWidth: 6 } })).map((s) => s.props.stroke);
    }
  });
});

describe('the heat exchanger of the plan drawings', () => {
  it('runs from sts and never from val', () => {
    const read = (v: Record<string, unknown>) => (r: string) => v[r];
    expect(isOn(comp('HeatExchangerLP', { tags: { val: 'V' } }), read({ val: 1 }), true)).toBe(false);
    expect(isOn(comp('HeatExchangerLP', { tags: { sts: 'S', val: 'V' } }), read({ sts: 1, val: 0 }), true)).toBe(true);
    expect(fillsOf(drawOf(comp('HeatExchangerLP'), { on: true }))).toContain(RUN_COLOURS.running);
    expect(textsOf(drawOf(comp('HeatExchangerLP'), { on: true, values: { val: 55 } }), 'value-text')).toEqual(['55.0']);
  });
});
