import { describe, expect, it } from 'vitest';
import { PALETTE, rolesFor } from '../catalog';
import { animates, controlKindOf, descriptorOf, writesOnClick } from '../registry';
import { comp, draw, named, shapes } from '../motors/testing/drawn';
import { FLOW_TEXT, streamOffset } from './flowDrawing';
import { gaugeShare, gaugeText } from './gaugeDrawing';

const METERS = ['Flow', 'ElectroMagFlow', 'VortexFlow', 'TurbineFlow', 'UltrasonicFlow', 'CoriolisFlow', 'PaddleFlow'];
const CAPTIONS = ['유량계', '전자유량계', '와류유량계', '터빈유량계', '초음파유량계', '코리올리유량계', '패들유량계'];

describe('the flow meters', () => {
  it('are offered in the palette group "유량계" in order with their captions', () => {
    const g = PALETTE.find((p) => p.id === 'flowMeters')!;
    expect([g.name, g.items.map((i) => [i.type, i.caption])]).toEqual(['유량계', METERS.map((t, i) => [t, CAPTIONS[i]])]);
  });

  it.each([
    ...METERS.map((t) => [t, ['val'], [100, 80], true] as const),
    ['NativeGauge', ['sts', 'val'], [120, 120], false],
    ['GaugeCard', ['sts'], [180, 160], false],
  ] as const)('%s: roles %j, %j on placement, no placement fields, a click shows its status', (type, roles, size, exempt) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual(roles);
    expect(d.size).toEqual(size);
    expect(d.place(size[0], size[1])).toEqual({});
    expect([d.click, controlKindOf(type), writesOnClick(type)]).toEqual(['status', 'symbol', false]);
    expect(d.conditionExempt).toBe(exempt);
  });

  it('animate in monitoring once bound or stored flowing', () => {
    expect(METERS.map((t) => animates(comp(t, { tags: { val: 'F1' } })))).toEqual(METERS.map(() => true));
    expect(animates(comp('Flow'))).toBe(false);
  });
});

describe('a flow meter\'s reading and stream', () => {
  const bound = { tags: { val: 'F1' } };

  it.each(METERS)('%s shows its reading and a moving stream while flowing, and a still, dim "0.0" when not', (type) => {
    const flowing = draw(type, { on: true, now: 160, values: { val: 12.34 } }, bound);
    expect(named(flowing, 'value-text')).toMatchObject({ text: '12.3', fill: FLOW_TEXT });
    expect(named(flowing, 'stream')!.dashOffset).toBe(streamOffset(160, 0.1 * 80 * 3));
    const still = draw(type, { on: false, now: 160, values: { val: 0 } }, bound);
    expect(named(still, 'value-text')!.text).toBe('0.0');
    expect(named(still, 'value-text')!.fill).not.toBe(FLOW_TEXT);
    expect(named(still, 'stream')).toBeUndefined();
  });

  it.each([
    ['the style\'s unit and decimals', { style: { unit: 'm³/h', decimals: 2 } }, 5, '5.00 m³/h'],
    ['no value yet', {}, undefined, '---'],
    ['text', {}, 'HIGH', 'HIGH'],
  ] as const)('reads with %s', (_what, extra, v, text) => {
    expect(named(draw('Flow', { on: true, values: { val: v } }, { ...bound, ...extra }), 'value-text')!.text).toBe(text);
  });

  it('shows "---" in the editor, where nothing is live', () => {
    expect(named(draw('Flow', { monitoring: false, on: true, values: { val: 7 } }, bound), 'value-text')!.text).toBe('---');
  });

  it.each([
    ['TurbineFlow', 'turbine'],
    ['PaddleFlow', 'paddle'],
  ])('%s turns its %s only while flowing', (type, part) => {
    expect(named(draw(type, { on: true, now: 250, values: { val: 3 } }, bound), part)!.rotation).toBe(90);
    expect(named(draw(type, { on: false, now: 250, values: { val: 0 } }, bound), part)!.rotation).toBe(0);
  });

  it('moves its stream downstream by 2 units a 16 ms frame', () => {
    expect([streamOffset(0, 30), streamOffset(16, 30), streamOffset(160, 30)]).toEqual([-0, -2, -20]);
  });
});

describe('the gauges', () => {
  it.each([
    [null, 0, 100, 0],
    [50, 0, 100, 0.5],
    [150, 0, 100, 1],
    [-5, 0, 100, 0],
    [5, 0, 10, 0.5],
    [5, 10, 10, 0],
  ] as const)('a reading of %s on %s-%s fills %s of the scale', (v, min, max, share) => {
    expect(gaugeShare(v, min, max)).toBe(share);
  });

  it.each([
    [12.345, {}, '12.3'],
    [3, { style: { decimals: 0, unit: 'bar' } }, '3 bar'],
    [null, {}, '---'],
  ] as const)('reads %s as "%s"', (v, extra, text) => {
    expect(gaugeText(comp('NativeGauge', extra), v)).toBe(text);
  });

  it('turns the needle over 270° by `val`, bounded by the style\'s range', () => {
    const needle = (v: unknown, style = {}) => named(draw('NativeGauge', { values: { val: v } }, { tags: { val: 'P' }, style }), 'needle')!.rotation;
    expect([needle(0), needle(50), needle(100), needle(3, { min: 0, max: 6 })]).toEqual([135, 270, 405, 270]);
  });

  it('titles the card with its label and reads `sts`', () => {
    const d = draw('GaugeCard', { values: { sts: 25 } }, { label: '공급 압력', tags: { sts: 'P' } });
    expect(shapes(d).some((p) => p.text === '공급 압력')).toBe(true);
    expect(named(d, 'value-text')!.text).toBe('25.0');
    expect(named(d, 'needle')!.rotation).toBe(135 + 270 * 0.25);
  });
});
