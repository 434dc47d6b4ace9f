import { describe, expect, it } from 'vitest';
import { PALETTE, rolesFor } from '../catalog';
import { animates, controlKindOf, descriptorOf, writesOnClick } from '../registry';
import { RUN_COLOURS } from '../motors/runState';
import { comp, draw, named, shapes } from '../motors/testing/drawn';
import { SCREEN_ON } from './controllerDrawing';

const CONTROLLERS = ['MainPLC', 'MainDDC', 'Inverter', 'ControlPanel'];

describe('the controllers', () => {
  it('are offered in the palette group "컨트롤러" in order with their captions', () => {
    const g = PALETTE.find((p) => p.id === 'controllers')!;
    expect([g.name, g.items.map((i) => [i.type, i.caption])]).toEqual(['컨트롤러', [['MainPLC', 'PLC'], ['MainDDC', 'DDC'], ['Inverter', '인버터'], ['ControlPanel', '제어반']]]);
  });

  it.each([
    ['MainPLC', [150, 100]],
    ['MainDDC', [110, 110]],
    ['Inverter', [90, 130]],
    ['ControlPanel', [100, 140]],
    ['ControlGraph', [220, 140]],
  ] as const)('%s: sts only, %j on placement, no placement fields, a click shows its status, no animation', (type, size) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual(['sts']);
    expect(d.size).toEqual(size);
    expect(d.place(size[0], size[1])).toEqual({});
    expect([d.click, controlKindOf(type), writesOnClick(type)]).toEqual(['status', 'symbol', false]);
    expect(animates(comp(type, { tags: { sts: 'S' } }))).toBe(false);
  });
});

describe('a controller\'s state', () => {
  const states = [
    ['running', { on: true }],
    ['stopped', { on: false }],
    ['fault', { on: true, values: { alarm: 1 } }],
  ] as const;

  it.each(CONTROLLERS.flatMap((t) => states.map(([state, s]) => [t, state, s] as const)))('%s shows %s', (type, state, s) => {
    const lamp = named(draw(type, s), 'status-lamp')!;
    expect(lamp.runState).toBe(state);
    // The cabinet has a pilot lamp per state (below); the others one run lamp in the state's colour.
    if (type !== 'ControlPanel') expect(lamp.fill).toBe(RUN_COLOURS[state]);
  });

  it.each(CONTROLLERS.filter((t) => t !== 'MainPLC'))('%s lights its screen only while running', (type) => {
    const screenFills = (on: boolean) => shapes(draw(type, { on })).filter((p) => p.fill === SCREEN_ON).length;
    expect([screenFills(true), screenFills(false)]).toEqual([1, 0]);
  });

  it('a running PLC lights I/O points; a stopped one none', () => {
    const lit = (on: boolean) => shapes(draw('MainPLC', { on })).filter((p) => p.fill === '#84cc16').length;
    expect(lit(true)).toBeGreaterThan(0);
    expect(lit(false)).toBe(0);
  });

  it('the control panel lights only the pilot lamp of its state', () => {
    const lit = (s: object) => shapes(draw('ControlPanel', s)).filter((p) => p.fill === RUN_COLOURS.running || p.fill === '#f59e0b' || p.fill === RUN_COLOURS.fault).map((p) => p.fill);
    expect([lit({ on: true }), lit({ on: false }), lit({ on: true, values: { alarm: 1 } })]).toEqual([[RUN_COLOURS.running], ['#f59e0b'], [RUN_COLOURS.fault]]);
  });

  it('the control graph draws its curve and dot by state and titles itself with its label', () => {
    const d = (s: object) => draw('ControlGraph', s, { label: '외기보상 제어' });
    expect(named(d({ on: true }), 'curve')!.stroke).toBe(RUN_COLOURS.running);
    expect(named(d({ on: true, values: { alarm: 1 } }), 'status-lamp')!.runState).toBe('fault');
    expect(named(d({ on: false }), 'curve')!.stroke).not.toBe(RUN_COLOURS.running);
    expect(shapes(d({})).some((p) => p.text === '외기보상 제어')).toBe(true);
  });
});
