import { describe, expect, it } from 'vitest';
import type { PageComponent } from '../../pages/model';
import { rolesFor } from '../catalog';
import { RUN_COLOURS } from '../motors/runState';
import { PANEL_LOOKS } from '../overview/panelDrawing';
import { drawOf, drawnState, textsOf } from '../pumps/drawingProbe';
import { descriptorOf } from '../registry';

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 's', type, x: 0, y: 0, ...extra });

describe('the symbols and the older text types', () => {
  it.each([
    ['SymbolShape', ['sts', 'val'], [80, 60]],
    ['SymbolStatusTable', ['sts', 'val'], [200, 110]],
    ['SymbolCompGraph', ['sts', 'val'], [200, 140]],
    ['SymbolTankStatus', ['sts', 'val'], [200, 130]],
    ['SymbolUnitGrid', ['sts', 'val'], [220, 140]],
    ['ShapePath', ['sts', 'val'], [100, 80]],
    ['LineText', ['val'], [60, 60]],
    ['ValueText', ['val'], [60, 60]],
    ['TempText', ['val'], [60, 60]],
    ['Thermometer', ['val'], [80, 80]],
    ['AirSensor', ['val'], [80, 100]],
  ] as const)('%s offers %j, is %j, outside the palette, shows its status on a click', (type, roles, size) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual(roles);
    expect([d.size, d.place(size[0], size[1]), d.palette, d.caption, d.click]).toEqual([size, {}, null, null, 'status']);
  });

  it('an older pipe run is a pipe offering val, placed with the pipe style along its length', () => {
    const d = descriptorOf('PipeLine');
    expect([rolesFor(comp('PipeLine')), d.lineLike, d.draw]).toEqual([['val'], true, descriptorOf('Pipe').draw]);
    expect(d.place(100, 20)).toEqual({ points: 'M0,0 L100,0', style: { strokeColor: '#94a3b8', strokeWidth: 6, lineType: 'solid' } });
  });

  it.each([
    ['Thermometer', 'TemperatureSensor'],
    ['AirSensor', 'StevensonScreen'],
  ])('%s draws as %s', (type, current) => {
    expect(descriptorOf(type).draw).toBe(descriptorOf(current).draw);
  });

  it.each([
    ['LineText', {}, 45, '45.0'],
    ['ValueText', { style: { decimals: 2, unit: 'bar' } }, 3.14159, '3.14 bar'],
    ['TempText', {}, 21.5, '21.5 ℃'],
    ['TempText', { unit: '°F' }, 70, '70.0 °F'],
    ['TempText', {}, undefined, '---'],
  ] as const)('%s %j reading %s shows %s', (type, extra, val, text) => {
    expect(textsOf(drawOf(comp(type, { tags: { val: 'V' }, ...extra }), { values: { val } }), 'value-text')).toEqual([text]);
  });

  it.each([
    ['running', { on: true }, RUN_COLOURS.running],
    ['fault', { on: true, values: { alarm: 1 } }, RUN_COLOURS.fault],
    ['stopped', { on: false }, PANEL_LOOKS.dark.face],
  ] as const)('a shape symbol %s is filled %s', (state, probe, fill) => {
    const shapes = drawOf(comp('SymbolShape'), probe);
    expect([drawnState(shapes), shapes.find((s) => s.props.name === 'symbol-body')?.props.fill]).toEqual([state, fill]);
  });

  it('a stopped shape symbol keeps its own background', () => {
    expect(drawOf(comp('SymbolShape', { style: { backgroundColor: '#123456' } }), { on: false }).find((s) => s.props.name === 'symbol-body')?.props.fill).toBe('#123456');
  });

  it.each([
    [true, RUN_COLOURS.running],
    [false, PANEL_LOOKS.dark.idle],
  ])('the unit grid outlines its six units in the state colour (on %s)', (on, colour) => {
    const cells = drawOf(comp('SymbolUnitGrid'), { on }).filter((s) => s.props.name === 'unit-cell');
    expect(cells.map((c) => c.props.stroke)).toEqual(Array(6).fill(colour));
  });

  it('a tank status symbol shows its level', () => {
    const shapes = drawOf(comp('SymbolTankStatus'), { on: true, values: { val: 72 } });
    expect([drawnState(shapes), textsOf(shapes, 'level-text')]).toEqual(['running 72', ['72.0%']]);
  });

  it.each([
    [{ points: 'M 0,80 L 50,0 L 100,80' }, [0, 80, 50, 0, 100, 80]],
    [{}, [50, 0, 100, 40, 50, 80, 0, 40]],
  ])('a path shape %j is closed along %j', (extra, points) => {
    const p = drawOf(comp('ShapePath', extra))[0].props;
    expect([p.points, p.closed]).toEqual([points, true]);
  });
});
