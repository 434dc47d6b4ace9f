import { describe, expect, it } from 'vitest';
import { PALETTE } from '../catalog';
import { RUN, STOP } from '../fans/fanDrawing';
import { drawType, inside, missingColours, named, shapes } from '../fans/testing/probe';
import { controlKindOf, descriptorOf, writesOnClick } from '../registry';
import { alarmButtonOn, damperOpening, detectorOn, hvacButtonFirst } from './hvacDrawing';

const SV = ['sts', 'val'];
const S = ['sts'];
const A = ['alarm'];
const V = ['val'];

describe('HVAC graphics: descriptors', () => {
  // type, palette rank, roles, size, click kind, turns
  it.each([
    ['Casing2D', 1, SV, [400, 160], 'status', false],
    ['Casing2DDark', 2, SV, [400, 160], 'status', false],
    ['Filter2D', 3, A, [30, 100], 'status', false],
    ['Damper2D', 4, V, [36, 100], 'status', false],
    ['CentrifugalFan2D', 5, S, [100, 100], 'status', true],
    ['DirectCoupledFan2D', 6, S, [130, 100], 'status', true],
    ['Humidifier2D', 7, S, [50, 100], 'status', true],
    ['HotWaterCoil2D', 8, S, [40, 100], 'status', false],
    ['ChilledWaterCoil2D', 9, S, [40, 100], 'status', false],
    ['VAVBox2D', 10, S, [110, 60], 'status', false],
    ['HeatDetector', 11, A, [60, 50], 'status', false],
    ['DPSensor2D', 12, S, [60, 60], 'status', false],
    ['TemperatureSensor', 13, SV, [80, 80], 'status', false],
    ['AnalogValueDisplay', 14, SV, [100, 40], 'status', false],
    ['AnalogValueDisplayDark', 15, SV, [100, 40], 'status', false],
    ['LightPanelBadge', 16, SV, [90, 32], 'status', false],
    ['AlarmButton', 17, SV, [100, 40], 'alarmButton', false],
    ['HiAlarmButton', 18, SV, [100, 40], 'alarmButton', false],
    ['LoAlarmButton', 19, SV, [100, 40], 'alarmButton', false],
    ['FireButton2D', 20, A, [70, 70], 'status', false],
    ['AutoManualButton', 21, SV, [120, 36], 'hvacButton', false],
    ['SeasonToggleButton', 22, SV, [120, 36], 'hvacButton', false],
    ['StartStopButton', 23, SV, [120, 36], 'hvacButton', false],
    ['OnOffButton', 24, SV, [120, 36], 'hvacButton', false],
    ['OpenCloseButton', 25, SV, [120, 36], 'hvacButton', false],
    ['DehumidifyButton', 26, SV, [120, 36], 'hvacButton', false],
    ['UseUnuseButton', 27, SV, [120, 36], 'hvacButton', false],
    ['OpClButton', null, SV, [120, 36], 'hvacButton', false],
  ] as const)('%s: rank %s, roles %j, size %j, click %s, turning %s', (type, rank, roles, size, click, turns) => {
    const d = descriptorOf(type);
    const bound = { id: 'h', type, x: 0, y: 0, tags: { [roles[0]]: 'T1' } };
    expect(d.palette).toEqual(rank === null ? null : { group: 'hvacGraphics', rank });
    expect(d.roles(bound)).toEqual(roles);
    expect(d.size).toEqual(size);
    expect(d.click).toBe(click);
    expect(d.place(size[0], size[1])).toEqual({});
    expect(d.animates(bound)).toBe(turns);
    // Buttons and alarm buttons write through the control path of their kind; the rest only show.
    expect(writesOnClick(type)).toBe(click !== 'status');
    expect(controlKindOf(type)).toBe(click === 'status' ? 'symbol' : click);
  });

  it('the palette group shows the captions', () => {
    const items = PALETTE.find((g) => g.id === 'hvacGraphics')!.items;
    expect(items).toHaveLength(27);
    expect(items.slice(0, 3).map((i) => i.caption)).toEqual(['케이싱', '케이싱 (어두운)', '필터']);
    expect(items.at(-1)?.caption).toBe('사용/미사용');
  });
});

describe('HVAC graphics: state rules', () => {
  it.each([
    ['AutoManualButton', 1, true],
    ['AutoManualButton', 2, false],
    ['OpenCloseButton', 1, true],
    ['OpenCloseButton', 5, false],
    ['SeasonToggleButton', 0, true],
    ['SeasonToggleButton', 1, false],
    ['SeasonToggleButton', 2, false],
    ['StartStopButton', 2, true],
    ['StartStopButton', 0, false],
    ['OnOffButton', '1', true],
    ['DehumidifyButton', -1, false],
    ['UseUnuseButton', 1, true],
    ['OpClButton', 3, true],
  ])('%s at %s shows its first state: %s', (type, v, first) => {
    expect(hvacButtonFirst(type, v)).toBe(first);
  });

  it.each([
    [1, undefined, true],
    [2, 5, false],
    [0, 1, false],
    [undefined, 1, true],
    [undefined, 0, false],
  ])('alarm button with alarm %s and sts %s: on %s', (alarm, sts, on) => {
    expect(alarmButtonOn(alarm, sts)).toBe(on);
  });

  it.each([
    ['FireButton2D', 1, 0, true],
    ['FireButton2D', 0, 1, true],
    ['HeatDetector', undefined, 2, true],
    ['HeatDetector', 2, 0, false],
    ['Filter2D', 1, 0, true],
    ['Filter2D', 0, 1, false],
  ])('%s with alarm %s and sts %s: in alarm %s', (type, alarm, sts, on) => {
    expect(detectorOn(type, alarm, sts)).toBe(on);
  });

  it.each([
    [1, 1],
    [50, 0.5],
    [100, 1],
    [150, 1],
    [-5, 0],
    [0, 0],
    [undefined, 0],
  ])('damper at val %s opens %s', (v, open) => {
    expect(damperOpening(v)).toBe(open);
  });
});

describe('HVAC graphics: drawn looks', () => {
  it.each([
    ['StartStopButton', { sts: 1 }, '#16a34a', 0],
    ['StartStopButton', { sts: 0 }, '#64748b', 60],
    ['SeasonToggleButton', { sts: 0 }, '#0ea5e9', 0],
    ['SeasonToggleButton', { sts: 1 }, '#f97316', 60],
    ['AutoManualButton', { val: 1 }, '#2563eb', 0],
  ])('%s reading %j lights %s at x %s', (type, values, fill, x) => {
    const shapesNow = shapes(drawType(type, { values }));
    const lit = shapesNow.filter((p) => p.name === 'lit-half');
    expect(lit).toHaveLength(1);
    expect(lit[0].fill).toBe(fill);
    // The lit half sits in the group of its half.
    expect(shapesNow.some((p) => p.x === x && p.y === undefined)).toBe(true);
  });

  it('a state button shows its texts in Korean', () => {
    expect(shapes(drawType('AutoManualButton')).map((p) => p.text).filter(Boolean)).toEqual(['자동', '수동']);
    expect(shapes(drawType('SeasonToggleButton')).map((p) => p.text).filter(Boolean)).toEqual(['하절기', '동절기']);
  });

  it.each([
    ['AlarmButton', { alarm: 1 }, '#ef4444', '경보'],
    ['HiAlarmButton', { alarm: 0, sts: 1 }, '#ffffff', '상한'],
    ['LoAlarmButton', { sts: 1 }, '#ef4444', '하한'],
  ])('%s reading %j: face %s, text %s', (type, values, face, text) => {
    const d = drawType(type, { values });
    expect(named(d, 'alarm-face')?.fill).toBe(face);
    expect(shapes(d).some((p) => p.text === text)).toBe(true);
  });

  it('an alarm button shows its idle face in the editor', () => {
    expect(named(drawType('AlarmButton', { monitoring: false, values: { alarm: 1 } }), 'alarm-face')?.fill).toBe('#ffffff');
  });

  it.each([
    ['FireButton2D', 'fire-face', 'fill', { sts: 1 }, '#ef4444', '#7f1d1d'],
    ['HeatDetector', 'detector-led', 'fill', { alarm: 1 }, '#ef4444', '#475569'],
    ['Filter2D', 'filter-pleats', 'stroke', { alarm: 1 }, '#ef4444', '#64748b'],
  ])('%s: %s %s in alarm and out of it', (type, name, prop, alarm, on, off) => {
    expect(named(drawType(type, { values: alarm }), name)?.[prop]).toBe(on);
    expect(named(drawType(type, { values: {} }), name)?.[prop]).toBe(off);
  });

  it.each([
    ['HotWaterCoil2D', true, '#ef4444'],
    ['ChilledWaterCoil2D', true, '#3b82f6'],
    ['HotWaterCoil2D', false, STOP],
  ])('%s on %s: tube %s', (type, on, stroke) => {
    expect(named(drawType(type, { on }), 'coil-tube')?.stroke).toBe(stroke);
  });

  it('the damper turns its blades from a wall (shut) to edge on (open) as val rises', () => {
    const blades = (val: number) => inside(drawType('Damper2D', { values: { val } }), 'damper-blades').filter((p) => p.width !== undefined);
    const height = (val: number) => blades(val)[0].height as number;
    expect(blades(0)[0].fill).toBe(STOP);
    expect(blades(50)[0].fill).toBe(RUN);
    expect(height(0)).toBeGreaterThan(height(50));
    expect(height(50)).toBeGreaterThan(height(100));
    expect(height(1)).toBe(height(100));
    expect(shapes(drawType('Damper2D', { values: { val: 50 } })).at(-1)?.text).toBe('50%');
    expect(shapes(drawType('Damper2D', { values: { val: 1 } })).at(-1)?.text).toBe('100%');
  });

  it.each(['CentrifugalFan2D', 'DirectCoupledFan2D'])('%s turns at 1800 rpm, or at a val above 1', (type) => {
    expect(named(drawType(type, { on: true, now: 1000 }), 'fan-rotor')?.rotation).toBeCloseTo(240);
    expect(named(drawType(type, { on: true, now: 1000, values: { val: 450 } }), 'fan-rotor')?.rotation).toBeCloseTo(60);
    expect(named(drawType(type, { on: false, now: 1000 }), 'fan-rotor')?.rotation).toBe(0);
  });

  it('the humidifier sprays only while running', () => {
    const drops = (on: boolean) => shapes(drawType('Humidifier2D', { on, now: 300 })).filter((p) => p.fill === '#38bdf8').length;
    expect(drops(true)).toBeGreaterThan(0);
    expect(drops(false)).toBe(0);
  });

  it.each([
    ['TemperatureSensor', { val: 23.456 }, {}, '23.5℃'],
    ['TemperatureSensor', {}, {}, '---'],
    ['AnalogValueDisplay', { val: 7 }, { style: { decimals: 2, unit: 'Pa' } }, '7.00 Pa'],
    ['AnalogValueDisplayDark', { val: 12.34 }, {}, '12.3'],
  ])('%s reading %j shows %s', (type, values, fields, text) => {
    expect(named(drawType(type, { values }, fields), 'value-text')?.text).toBe(text);
  });

  it.each([
    ['AnalogValueDisplay', false, '#ffffff'],
    ['AnalogValueDisplay', true, '#1e293b'],
    ['AnalogValueDisplayDark', false, '#0f172a'],
  ])('%s in the dark theme %s: screen %s', (type, dark, fill) => {
    expect(shapes(drawType(type, { dark }))[1].fill).toBe(fill);
  });

  it.each([
    [true, RUN, 'ON'],
    [false, '#475569', 'OFF'],
  ])('the badge on %s: %s, %s', (on, fill, text) => {
    const d = drawType('LightPanelBadge', { on });
    expect(named(d, 'badge-led')?.fill).toBe(fill);
    expect(shapes(d).some((p) => p.text === text)).toBe(true);
  });

  it.each([
    ['VAVBox2D', 'vav-blade', 'stroke', RUN, STOP],
    ['DPSensor2D', 'dp-led', 'fill', '#f59e0b', '#475569'],
  ])('%s: %s %s on and off', (type, name, prop, on, off) => {
    expect(named(drawType(type, { on: true }), name)?.[prop]).toBe(on);
    expect(named(drawType(type, { on: false }), name)?.[prop]).toBe(off);
  });
});

describe('both themes', () => {
  const states = [{ on: true, values: { alarm: 1, sts: 1, val: 50 } }, { on: false }, { on: true, monitoring: false }];
  it.each(PALETTE.find((g) => g.id === 'hvacGraphics')!.items.map((i) => i.type).concat('OpClButton'))('%s has every colour it draws in both themes, in every state', (type) => {
    for (const dark of [false, true]) for (const s of states) expect(missingColours(drawType(type, { ...s, dark }, { useValTag: true }))).toEqual([]);
  });
});
