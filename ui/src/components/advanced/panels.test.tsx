import { describe, expect, it } from 'vitest';
import type { PageComponent } from '../../pages/model';
import { rolesFor } from '../catalog';
import { RUN_COLOURS } from '../motors/runState';
import { PANEL_LOOKS } from '../overview/panelDrawing';
import { drawOf, drawnState, textsOf } from '../pumps/drawingProbe';
import { descriptorOf } from '../registry';

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'a', type, x: 0, y: 0, ...extra });
const TYPES = ['OutdoorComp', 'OutdoorCompGraph', 'ReturnTempComp', 'SavingsCommon', 'SavingsZone', 'HeatingSavings'];

describe('the compensation and saving panels', () => {
  it.each([
    ['OutdoorComp', [240, 120]],
    ['OutdoorCompGraph', [260, 170]],
    ['ReturnTempComp', [240, 120]],
    ['SavingsCommon', [240, 120]],
    ['SavingsZone', [240, 120]],
    ['HeatingSavings', [240, 120]],
  ] as const)('%s offers sts only, is %j, outside the palette, shows its status on a click, stands still', (type, size) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual(['sts']);
    expect([d.size, d.place(size[0], size[1]), d.palette, d.caption, d.click]).toEqual([size, {}, null, null, 'status']);
    expect(d.animates(comp(type, { tags: { sts: 'S' } }))).toBe(false);
  });

  it.each(TYPES.flatMap((type) => [
    [type, { on: false }, 'stopped'],
    [type, { on: true }, 'running'],
    [type, { on: true, values: { alarm: 1 } }, 'fault'],
  ] as const))('%s in %j shows %s in its lamp and state word', (type, probe, state) => {
    const shapes = drawOf(comp(type), probe);
    expect(drawnState(shapes)).toBe(state);
    expect(shapes.find((s) => s.props.name === 'status-lamp')?.props.fill).toBe(RUN_COLOURS[state]);
    if (type !== 'OutdoorCompGraph') expect(textsOf(shapes, 'row-value')[0]).toBe({ running: '운전', stopped: '정지', fault: '고장' }[state]);
  });

  it.each([
    [true, false, RUN_COLOURS.running],
    [false, false, PANEL_LOOKS.dark.idle],
    [false, true, PANEL_LOOKS.light.idle],
  ])('the compensation curve is lit while running (on %s, light %s)', (on, light, colour) => {
    const curve = drawOf(comp('OutdoorCompGraph'), { on, dark: !light }).find((s) => s.props.name === 'curve');
    expect(curve?.props.stroke).toBe(colour);
    // The supply temperature falls as the outdoor temperature rises.
    const p = curve?.props.points as number[];
    expect(p[1]).toBeLessThan(p[p.length - 1]);
  });

  it('draws its title from the message table, not from tags', () => {
    expect(textsOf(drawOf(comp('OutdoorComp', { label: '<b>x</b>' })), 'panel-title')).toEqual(['외기보상 제어']);
  });
});
