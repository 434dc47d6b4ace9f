import { describe, expect, it } from 'vitest';
import { descriptorOf } from '../../components/registry';
import { MESSAGES } from '../../messages';
import type { Page, PageComponent } from '../../pages/model';
import { bindRole } from './ComponentSettings';
import { copyBinding, FIELD_SPECS, LABEL_STYLE, normalise, optionsOf, parseTagClip, renameByTitle, roleTab, specsFor, tabsFor, validate } from './settingsModel';

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'c1', type, x: 0, y: 0, width: 60, height: 60, tags: {}, ...extra });
const specsOf = (c: PageComponent) => specsFor(c, descriptorOf(c.type).settings);
const pathsOf = (c: PageComponent) => specsOf(c).map((s) => s.path);

describe('settings dialog tabs', () => {
  it.each([
    ['PipeH', ['style']],
    ['PipeElbowTR', ['style']],
    ['PipeHeatingCoil', ['tag', 'behaviour', 'style']],
    ['NavButtonDark', ['style']],
    ['Casing2D', ['style']],
    ['Casing2DDark', ['style']],
    ['PageTitle', ['behaviour', 'style']],
    ['DashboardTitle', ['behaviour', 'style']],
    ['Text', ['behaviour', 'style']],
    ['ShapeRect', ['behaviour', 'style']],
    ['ShapeEllipse', ['behaviour', 'style']],
    ['Arrow', ['behaviour', 'style']],
    ['Line', ['behaviour', 'style']],
    ['Polyline', ['behaviour', 'style']],
    ['DashboardCard', ['behaviour', 'style']],
    ['ValueBox', ['value', 'behaviour']],
    ['Table', ['table', 'style']],
    ['Chiller', ['tag', 'behaviour', 'style']],
    ['WaterTank', ['tag', 'behaviour', 'style']],
    ['SomethingUnknown', ['tag', 'behaviour', 'style']],
  ])('%s has the tabs %j', (type, tabs) => {
    expect(tabsFor(type, descriptorOf(type).settings)).toEqual(tabs);
  });

  it.each([
    ['Chiller', 'tag'],
    ['ValueBox', 'value'],
    ['Text', 'behaviour'],
    ['PipeH', 'style'],
  ])('%s shows its tag bindings on the %s tab', (type, tab) => {
    expect(roleTab(tabsFor(type, descriptorOf(type).settings))).toBe(tab);
  });
});

describe('the fields a type offers', () => {
  it.each([
    ['WaterTank', comp('WaterTank'), ['tankMode', 'showLevelLabel', 'levelFontSize', 'levelTextColor']],
    ['WaterReservoirAB', comp('WaterReservoirAB'), ['tankMode', 'showLevelLabel']],
    ['WaterTank3D', comp('WaterTank3D'), ['tankMode', 'levelTextColor']],
    ['Sensor', comp('Sensor'), ['useValTag', 'style.fontSize', 'style.textColor']],
    ['DuctTempSensor', comp('DuctTempSensor'), ['useValTag', 'style.fontSize', 'style.textColor']],
    ['BoosterPump', comp('BoosterPump'), ['pumpCount', 'color']],
    ['BoosterPumpDetailed', comp('BoosterPumpDetailed'), ['pumpCount', 'color']],
    ['DrainagePit', comp('DrainagePit'), ['usePumpSts', 'useSinglePump']],
    ['StatusIndicator', comp('StatusIndicator'), ['statusMode', 'onText', 'offText', 'onTextColor', 'offTextColor', 'onTextSize', 'offTextSize', 'onBgColor', 'offBgColor']],
    ['ChangeImage', comp('ChangeImage'), ['frames', 'frameInterval', 'useStsTag', 'offImage']],
    ['a switch', comp('ToggleSwitch'), ['useSplitTags', 'invertAction', 'toastOn', 'toastOff']],
    ['SettingButton', comp('SettingButton'), ['useSplitTags', 'style.min', 'style.max', 'style.useKeypad', 'style.layoutRatio', 'style.buttonGap']],
    ['Pipe', comp('Pipe'), ['points', 'style.pipeSize', 'style.lineType', 'style.useGradient']],
    ['Lamp', comp('Lamp'), ['color', 'style.lampMode']],
    ['Image', comp('Image'), ['src', 'style.enableZoomOnClick', 'style.opacity']],
    ['Table', comp('Table'), ['config.rows', 'config.cols', 'config.template', 'config.headerRow', 'style.fontSize']],
  ])('%s offers its own fields', (_n, c, paths) => {
    expect(pathsOf(c)).toEqual(expect.arrayContaining(paths));
  });

  it.each([
    ['PipeH has no path text', comp('PipeH'), 'points'],
    ['a sensor has no tank mode', comp('Sensor'), 'tankMode'],
    ['a plain tank has no pump count', comp('Tank'), 'pumpCount'],
  ])('%s', (_n, c, path) => {
    expect(pathsOf(c)).not.toContain(path);
  });

  it('every type offers the label look, each path once', () => {
    for (const type of ['Chiller', 'PipeH', 'ValueBox', 'NavButtonDark']) {
      const paths = pathsOf(comp(type));
      for (const s of LABEL_STYLE) expect(paths).toContain(s.path);
      expect(new Set(paths).size).toBe(paths.length);
    }
  });

  it('a LED lamp offers only the default and blink modes', () => {
    const s = specsOf(comp('LampLED')).find((x) => x.path === 'style.lampMode')!;
    expect(optionsOf(s, comp('LampLED'))).toEqual(['default', 'blink']);
    expect(optionsOf(s, comp('LampDome'))).toEqual(['default', 'blink', 'fade', 'color']);
  });

  it('a coloured lamp may change its colour type, other lamps may not', () => {
    const red = specsOf(comp('RedLamp')).find((x) => x.path === 'type');
    expect(red && optionsOf(red, comp('RedLamp'))).toEqual(['RedLamp', 'GreenLamp', 'BlueLamp', 'YellowLamp', 'OrangeLamp', 'CyanLamp', 'WhiteLamp']);
    expect(pathsOf(comp('LampDome'))).not.toContain('type');
    expect(validate(comp('RedLamp', { type: 'PinkLamp' }), specsOf(comp('RedLamp')))).toEqual({ type: 'components.eq5.error.option' });
  });

  it('every field has a caption in both languages', () => {
    const paths = new Set([...Object.values(FIELD_SPECS).flat(), ...LABEL_STYLE].map((s) => `components.eq5.field.${s.path}`));
    for (const key of paths) {
      expect(MESSAGES.ko, key).toHaveProperty([key]);
      expect(MESSAGES.en, key).toHaveProperty([key]);
    }
  });
});

describe('checks on save', () => {
  it.each([
    ['a font size above its range', comp('Sensor', { style: { fontSize: 300 } }), { 'style.fontSize': 'components.eq5.error.range' }],
    ['text in a number field', comp('WaterTank', { levelFontSize: '12px' }), { levelFontSize: 'components.eq5.error.number' }],
    ['a frame interval off its 50 ms steps', comp('ChangeImage', { frameInterval: '75' }), { frameInterval: 'components.eq5.error.step' }],
    ['a colour that is none', comp('BoosterPump', { color: 'red;x' }), { color: 'components.eq5.error.colour' }],
    ['four pumps', comp('BoosterPump', { pumpCount: 4 }), { pumpCount: 'components.eq5.error.option' }],
    ['a maximum below the minimum', comp('SettingButton', { style: { min: 10, max: '5' } }), { 'style.max': 'components.eq5.error.minMax' }],
    ['a label size under 6', comp('Chiller', { style: { labelFontSize: 4 } }), { 'style.labelFontSize': 'components.eq5.error.range' }],
    ['nine frames', comp('ChangeImage', { frames: Array(9).fill('data:image/png;base64,AA==') }), { frames: 'components.eq5.error.tooMany' }],
    ['a LED lamp set to fade', comp('LampLED', { style: { lampMode: 'fade' } }), { 'style.lampMode': 'components.eq5.error.option' }],
  ])('refuses %s', (_n, c, errors) => {
    expect(validate(c, specsOf(c))).toEqual(errors);
  });

  it.each([
    ['typed numbers and colours', comp('WaterTank', { tankMode: 'dual', levelFontSize: '14', levelTextColor: '#fff', showLevelLabel: false })],
    ['empty fields', comp('Sensor', { style: { fontSize: '', textColor: '' } })],
    ['transparent and rgba backgrounds', comp('StatusIndicator', { onBgColor: 'transparent', offBgColor: 'rgba(255, 0, 0, 0.5)', onTextSize: 14 })],
  ])('passes %s', (_n, c) => {
    expect(validate(c, specsOf(c))).toEqual({});
  });

  it('saves typed numbers as numbers and drops emptied fields', () => {
    const c = comp('WaterTank', { levelFontSize: ' 14 ', levelTextColor: '', tankMode: 'dual' });
    const out = normalise(c, specsOf(c));
    expect(out.levelFontSize).toBe(14);
    expect('levelTextColor' in out).toBe(false);
    expect(out.tankMode).toBe('dual');
  });
});

describe('tag clipboard', () => {
  const name = (id: string) => `name of ${id}`;
  it('copies a bound role with its tag name and role, and nothing from an unbound one', () => {
    const c = comp('Chiller', { tags: { sts: 'AHU1.FAN', val: '' } });
    expect(copyBinding(c, 'sts', name)).toEqual({ tagId: 'AHU1.FAN', name: 'name of AHU1.FAN', field: 'sts' });
    expect(copyBinding(c, 'val', name)).toBeNull();
    expect(copyBinding(c, 'alarm', name)).toBeNull();
  });

  it.each([
    ['nothing', null, null],
    ['broken JSON', '{', null],
    ['no tag id', JSON.stringify({ name: 'x', field: 'sts' }), null],
    ['an empty tag id', JSON.stringify({ tagId: '', name: 'x', field: 'sts' }), null],
    ['a clip without name', JSON.stringify({ tagId: 'T1', field: 'val' }), { tagId: 'T1', name: 'T1', field: 'val' }],
  ])('reads %s from storage', (_n, raw, clip) => {
    expect(parseTagClip(raw)).toEqual(clip);
  });

  it('a clip pasted into a combined switch command also makes it the read tag', () => {
    const c = bindRole(comp('ToggleSwitch', { tags: { action: 'OLD', val: 'OLD' } }), 'action', 'SW.CMD');
    expect(c.tags).toMatchObject({ action: 'SW.CMD', val: 'SW.CMD', sts: null });
    const split = bindRole(comp('ToggleSwitch', { useSplitTags: true, tags: { sts: 'SW.STS' } }), 'action', 'SW.CMD');
    expect(split.tags).toMatchObject({ action: 'SW.CMD', sts: 'SW.STS' });
  });
});

describe('page title renames its page', () => {
  const pages: Page[] = [
    { id: 'p1', name: 'Main', components: [] },
    { id: 'p2', name: 'Other', components: [] },
  ];
  const title = (text?: string, label?: string) => comp('PageTitle', { text, label });
  it.each([
    ['a new text', title('Boiler room'), title('Chiller room'), 'Chiller room'],
    ['a new label when there is no text', title(undefined, 'A'), title(undefined, 'B'), 'B'],
  ])('renames on %s', (_n, before, after, name) => {
    expect(renameByTitle(pages, 'p1', before, after)?.map((p) => p.name)).toEqual([name, 'Other']);
  });
  it.each([
    ['an unchanged title', title('Same'), title('Same')],
    ['an emptied title', title('Old'), title('  ')],
    ['another type', comp('Text', { text: 'a' }), comp('Text', { text: 'b' })],
  ])('leaves the pages on %s', (_n, before, after) => {
    expect(renameByTitle(pages, 'p1', before, after)).toBeNull();
  });
});
