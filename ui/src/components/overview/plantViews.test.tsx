import { describe, expect, it } from 'vitest';
import type { PageComponent } from '../../pages/model';
import { rolesFor } from '../catalog';
import { RUN_COLOURS } from '../motors/runState';
import { drawOf, drawnState, textsOf, type DrawnShape } from '../pumps/drawingProbe';
import { descriptorOf } from '../registry';
import { fullViewBox } from '../../canvas/FullView';
import { flowOffset } from './pidDrawing';

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'v', type, x: 0, y: 0, ...extra });
const SHEETS = ['WaterTankPIDFull', 'DrainagePIDFull', 'VentilationPIDFull', 'HeatingPIDFull', 'ChillerPIDFull', 'ComprehensiveMapFull'];
const PANELS = ['ZoneHeating', 'ZoneWater', 'ZoneHVAC', 'MainHeaderTable', 'MainControlSimple', 'MainGraphComplex', 'MainWaterStatus'];
const BOUND = { tags: { sts: 'S', val: 'V' } };

/** The drawn states of the nested drawings (the sheet's own first). */
const states = (shapes: DrawnShape[]) => shapes.map((s) => s.props.drawnState).filter((v) => v !== undefined);

describe('the plant diagrams, the site map and the main-page panels', () => {
  it.each([
    ['WaterTankPIDFull', [1280, 680]],
    ['DrainagePIDFull', [1280, 680]],
    ['VentilationPIDFull', [1280, 680]],
    ['HeatingPIDFull', [1280, 680]],
    ['ChillerPIDFull', [1280, 680]],
    ['ComprehensiveMapFull', [1500, 800]],
    ['ZoneHeating', [240, 120]],
    ['ZoneWater', [240, 120]],
    ['ZoneHVAC', [240, 120]],
    ['MainHeaderTable', [240, 120]],
    ['MainControlSimple', [220, 110]],
    ['MainGraphComplex', [260, 170]],
    ['MainWaterStatus', [240, 150]],
  ] as const)('%s offers sts and val, is %j, outside the palette', (type, size) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual(['sts', 'val']);
    expect([d.size, d.place(size[0], size[1]), d.palette, d.caption]).toEqual([size, {}, null, null]);
    // The drainage diagram opens full size; the others show the status list of their tags.
    expect(d.click).toBe(type === 'DrainagePIDFull' ? 'fullView' : 'status');
  });

  it.each([
    [[1280, 680], { width: 1920, height: 1080 }, { x: 0.04 * 960, width: 1920 * 0.96 }],
    [[300, 600], { width: 1920, height: 1080 }, { y: (1080 - 1080 * 0.92) / 2 + 1080 * 0.02, height: 1080 * 0.92 }],
  ] as const)('a %j drawing opens full size in a %j page, keeping its proportions, at %j', ([w, h], page, want) => {
    const box = fullViewBox(w, h, page);
    expect(box.width / box.height).toBeCloseTo(w / h);
    for (const [k, v] of Object.entries(want)) expect(box[k as keyof typeof box]).toBeCloseTo(v);
  });

  it.each([...SHEETS.map((t) => [t, true, false] as const), ['ZoneHVAC', true, false], ['ZoneHeating', false, false], ['MainWaterStatus', false, false]] as const)(
    '%s moves with the clock when bound: %s, unbound: %s',
    (type, bound, unbound) => {
      const d = descriptorOf(type);
      expect([d.animates(comp(type, BOUND)), d.animates(comp(type))]).toEqual([bound, unbound]);
    },
  );

  it.each([...SHEETS, ...PANELS].flatMap((type) => [
    [type, { on: true }, 'running'],
    [type, { on: false }, 'stopped'],
    [type, { on: true, values: { alarm: 1 } }, 'fault'],
  ] as const))('%s in %j shows %s in its lamp', (type, probe, state) => {
    const shapes = drawOf(comp(type), probe);
    expect(drawnState(shapes).split(' ')[0]).toBe(state);
    expect(shapes.find((s) => s.props.name === 'status-lamp')?.props.fill).toBe(RUN_COLOURS[state]);
  });

  it.each([
    ['WaterTankPIDFull', 62.5, '62.5'],
    ['DrainagePIDFull', 95, '95'],
    ['VentilationPIDFull', 150, '100'],
    ['MainWaterStatus', -5, '0'],
    ['MainGraphComplex', 40, '40'],
  ] as const)('%s shows the level val %s as %s per cent', (type, val, level) => {
    expect(drawnState(drawOf(comp(type), { on: true, values: { val } })).split(' ')[1]).toBe(level);
  });

  it('a tank panel fills in proportion to its level', () => {
    const fill = (val: number) => drawOf(comp('MainWaterStatus'), { values: { val } }).find((s) => s.props.name === 'level-fill')?.props.height as number;
    expect(fill(50) * 2).toBeCloseTo(fill(100));
    expect(fill(0)).toBe(0);
  });

  it('the booster of the water diagram runs all its pumps with the sheet', () => {
    expect(states(drawOf(comp('WaterTankPIDFull'), { on: true, values: { val: 50 } }))).toContain('running,running,running');
    expect(states(drawOf(comp('WaterTankPIDFull'), { on: false, values: { val: 50 } }))).toContain('stopped,stopped,stopped');
  });

  it('the drainage pit alarms from 90 per cent, its pumps running with the sheet', () => {
    expect(states(drawOf(comp('DrainagePIDFull'), { on: true, values: { val: 40 } }))).toContain('normal');
    expect(states(drawOf(comp('DrainagePIDFull'), { on: false, values: { val: 95 } }))).toContain('alarm');
  });

  it('the heating and chiller diagrams read the value out as a temperature, "---" without one', () => {
    expect(textsOf(drawOf(comp('HeatingPIDFull'), { on: true, values: { val: 55 } }), 'readout-value')).toContain('55.0℃');
    expect(textsOf(drawOf(comp('ChillerPIDFull'), { on: true, values: { val: 7 } }), 'readout-value')).toContain('7.0℃');
    expect(textsOf(drawOf(comp('HeatingPIDFull'), { on: true }), 'readout-value')).toContain('---');
  });

  it('pipes flow only while the plant runs in monitoring, their dashes moving with the clock', () => {
    const flows = (p: Parameters<typeof drawOf>[1]) => drawOf(comp('ChillerPIDFull'), p).filter((s) => s.props.name === 'flow');
    expect(flows({ on: true, now: 0 }).length).toBeGreaterThan(3);
    expect(flows({ on: false })).toEqual([]);
    expect(flows({ on: true, monitoring: false })).toEqual([]);
    expect(flows({ on: true, now: 100 })[0].props.dashOffset).toBe(flowOffset(100));
    expect(flowOffset(100)).not.toBe(flowOffset(0));
  });

  it('a sheet placed at another size is drawn scaled from its own', () => {
    const root = drawOf(comp('HeatingPIDFull', { width: 640, height: 340 }))[0];
    expect([root.props.scaleX, root.props.scaleY]).toEqual([0.5, 0.5]);
    expect(drawOf(comp('HeatingPIDFull'))[0].props.scaleX).toBeUndefined();
  });

  it('the panels show the value, "---" when it reads nothing', () => {
    expect(textsOf(drawOf(comp('ZoneWater'), { on: true, values: { val: 3.25 } }), 'row-value')).toEqual(['운전', '3.3']);
    expect(textsOf(drawOf(comp('MainHeaderTable'), { on: false }), 'row-value')).toEqual(['정지', '---']);
  });
});
