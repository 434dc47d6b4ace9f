import { afterEach, describe, expect, it } from 'vitest';
import { MESSAGES } from '../../messages';
import { useProjectStore } from '../../project/projectStore';
import type { PageComponent } from '../../pages/model';
import { PALETTE, rolesFor } from '../catalog';
import { animates, controlKindOf, descriptorOf, writesOnClick } from '../registry';
import { comp, ctxOf, draw, named, shapes, type State } from '../motors/testing/drawn';
import { openPowerDetail, usePowerDetailStore } from './detail/detailStore';
import {
  BREAKER_LOOK,
  ENERGISED,
  clockTexts,
  configuredRows,
  detailTitle,
  detailWrite,
  handAngles,
  lineColour,
  meterLayout,
  meterRows,
  powerState,
  statusLamp,
  weatherTexts,
} from './powerState';

const METERING = ['vR', 'vS', 'vT', 'iR', 'iS', 'iT', 'pf', 'freq', 'kw', 'kwh', 'kvar', 'kvarh'];
const BREAKER = ['sts', 'action', ...METERING, 'ocr', 'ovgr', 'local'];
const TYPES = ['PowerTransformer', 'PowerVCB', 'PowerACB', 'PowerLBS', 'PowerFeederVCB', 'PowerBusbar', 'PowerMeterTable', 'PowerStatusLamp', 'PowerClock', 'PowerTitle', 'PowerWeather'];
const CAPTIONS = ['변압기 (D-Y)', 'VCB 진공차단기', 'ACB 기중차단기', 'LBS 부하개폐기', '피더 차단기', '모선 (BUS)', '배전반 계측표', '전력 상태램프', '전력감시 시계', '전력감시 제목', '외기온습도'];

describe('the power symbols', () => {
  it('are offered in the palette group "전력감시" in order with their captions', () => {
    const g = PALETTE.find((p) => p.id === 'power')!;
    expect(MESSAGES.ko['components.group.power']).toBe('전력감시');
    expect(g.items.map((i) => [i.type, i.caption])).toEqual(TYPES.map((t, i) => [t, CAPTIONS[i]]));
  });

  it.each([
    ['PowerTransformer', ['temp', 'sts', ...METERING], [170, 150], 'powerDetail', false],
    ['PowerVCB', BREAKER, [150, 130], 'powerDetail', false],
    ['PowerACB', BREAKER, [150, 140], 'powerDetail', false],
    ['PowerLBS', ['sts', 'action'], [150, 120], 'powerDetail', false],
    ['PowerFeederVCB', BREAKER, [150, 130], 'powerDetail', false],
    ['PowerBusbar', ['sts'], [400, 12], 'status', false],
    ['PowerMeterTable', ['sts', 'val'], [480, 190], 'status', true],
    ['PowerStatusLamp', ['sts'], [160, 56], 'status', false],
    ['PowerClock', ['sts', 'val'], [140, 190], 'status', true],
    ['PowerTitle', ['sts', 'val'], [380, 40], 'status', false],
    ['PowerWeather', ['val', 'val2'], [210, 60], 'status', false],
  ] as const)('%s: roles %j, %j on placement, no placement fields, click %s, animated %s', (type, roles, size, click, moving) => {
    const d = descriptorOf(type);
    expect(rolesFor(comp(type))).toEqual(roles);
    expect(d.size).toEqual(size);
    expect(d.place(size[0], size[1])).toEqual({});
    // The detail window writes through the control handler; the click itself writes nothing.
    expect([d.click, controlKindOf(type), writesOnClick(type)]).toEqual([click, 'symbol', false]);
    expect(animates(comp(type))).toBe(moving);
  });
});

describe('the state a power symbol shows', () => {
  const c = (type: string, tags: Record<string, string>, extra: Partial<PageComponent> = {}) => comp(type, { tags, ...extra });
  it.each([
    ['sts first', c('PowerVCB', { sts: 'S', action: 'A' }), { sts: 1, action: 0 }, true, 1],
    ['action without sts', c('PowerVCB', { action: 'A', val: 'V' }), { action: 2, val: 0 }, true, 2],
    ['val last', c('PowerLBS', { val: 'V' }), { val: 0 }, true, 0],
    ['a bound tag without a value', c('PowerVCB', { sts: 'S' }), {}, true, null],
    ['nothing bound', c('PowerVCB', {}), { sts: 1 }, true, null],
    ['the transformer only from sts', c('PowerTransformer', { action: 'A' }), { action: 1 }, true, null],
    ['the editor: the mock value', c('PowerACB', { sts: 'S' }, { mockValue: 2 }), { sts: 1 }, false, 2],
    ['the editor without a mock value', c('PowerACB', { sts: 'S' }), { sts: 1 }, false, null],
    ['the transformer\'s mock value is a temperature', c('PowerTransformer', {}, { mockValue: 1 }), {}, false, null],
  ] as const)('%s', (_n, comp1, values, monitoring, want) => {
    expect(powerState(comp1, { monitoring, read: (r) => (values as Record<string, unknown>)[r] })).toBe(want);
  });
});

describe('a breaker drawn by its state', () => {
  const at = (type: string, s: State, extra: Partial<PageComponent> = { tags: { sts: 'S' } }) => draw(type, s, extra);
  it.each([
    [1, 'CLOSE', '#dc2626', ENERGISED, undefined],
    [2, 'TRIP', '#f59e0b', '#94a3b8', undefined],
    [0, 'OPEN', '#16a34a', '#94a3b8', undefined],
    [7, 'OPEN', '#16a34a', '#94a3b8', undefined],
    [undefined, '-', '#6b7280', '#94a3b8', [3, 3]],
  ] as const)('sts %s shows %s in %s, its lines %s dashed %j', (v, text, colour, line, dash) => {
    for (const type of ['PowerVCB', 'PowerACB', 'PowerFeederVCB']) {
      const n = at(type, { values: { sts: v } });
      expect(named(n, 'breaker-state')).toMatchObject({ text, fill: colour });
      expect(named(n, 'breaker-box')!.stroke).toBe(colour);
      const lines = shapes(n).filter((p) => p.name === 'power-line');
      expect(lines.map((l) => [l.stroke, l.dash])).toEqual([
        [line, dash],
        [line, dash],
      ]);
    }
  });

  it('idle lines are darker on the dark theme; energised ones stay red', () => {
    expect([lineColour(false, true), lineColour(false, false), lineColour(true, true), lineColour(true, false)]).toEqual(['#475569', '#94a3b8', ENERGISED, ENERGISED]);
    expect(named(at('PowerVCB', { dark: true, values: { sts: 0 } }), 'power-line')!.stroke).toBe('#475569');
  });

  it.each([
    ['PowerVCB', 'VCB'],
    ['PowerACB', 'MAIN ACB'],
    ['PowerLBS', 'LBS'],
    ['PowerFeederVCB', 'No.1 저압반'],
    ['PowerTransformer', 'TR-1'],
  ])('%s without a label is captioned %s, with one by its label', (type, caption) => {
    expect(named(draw(type, {}), 'power-caption')!.text).toBe(caption);
    expect(named(draw(type, {}, { label: '2호 TR' }), 'power-caption')!.text).toBe('2호 TR');
  });

  it('the feeder shows its CT caption, "CT" by default', () => {
    expect(named(draw('PowerFeederVCB', {}), 'ct-label')!.text).toBe('CT');
    expect(named(draw('PowerFeederVCB', {}, { ctLabel: 'MCCB' }), 'ct-label')!.text).toBe('MCCB');
  });

  it('the editor draws the mock state', () => {
    expect(named(draw('PowerVCB', { monitoring: false }, { mockValue: 1, tags: { sts: 'S' } }), 'breaker-state')!.text).toBe(BREAKER_LOOK.close.text);
  });
});

describe('the load break switch, busbar and transformer', () => {
  it.each([
    [1, true],
    [2, false],
    [0, false],
  ])('state %s energises the switch and the busbar: %s', (v, on) => {
    const lbs = draw('PowerLBS', { values: { sts: v } }, { tags: { sts: 'S' } });
    expect(named(lbs, 'power-line')!.stroke).toBe(on ? ENERGISED : '#94a3b8');
    expect(named(lbs, 'lbs-blade')!.fill ?? named(lbs, 'lbs-blade')!.stroke).toBe(on ? BREAKER_LOOK.close.colour : BREAKER_LOOK.open.colour);
    const bus = draw('PowerBusbar', { values: { sts: v } }, { tags: { sts: 'S' } });
    expect(named(bus, 'busbar')!.fill).toBe(on ? ENERGISED : '#94a3b8');
  });

  it('the load break switch\'s blade stands upright only when closed', () => {
    const blade = (v: number) => named(draw('PowerLBS', { values: { sts: v } }, { tags: { sts: 'S' } }), 'lbs-blade')!.points as number[];
    const [x0, , x1] = blade(1);
    expect(x1).toBe(x0);
    const [o0, , o1] = blade(0);
    expect(o1).toBeLessThan(o0);
  });

  it.each([
    [{}, 'h'],
    [{ orientation: 'v' }, 'v'],
    [{ vertical: true }, 'v'],
  ] as const)('a busbar with %j lies %s', (fields, dir) => {
    const d = descriptorOf('PowerBusbar');
    const r = named(d.draw(comp('PowerBusbar', fields), 20, 300, ctxOf('PowerBusbar')), 'busbar')!;
    expect((r.height as number) > (r.width as number)).toBe(dir === 'v');
  });

  it('the transformer shows its winding temperature in green beside the upper winding, and its rating', () => {
    const n = draw('PowerTransformer', { values: { temp: 41.26, sts: 1 } }, { tags: { temp: 'T', sts: 'S' }, rating: '22.9kV/380V 1500kVA' });
    expect(named(n, 'winding-temp')).toMatchObject({ text: '41.3℃', fill: '#059669' });
    expect(named(n, 'rating')!.text).toBe('22.9kV/380V 1500kVA');
    expect(named(n, 'winding')!.stroke).toBe(ENERGISED);
    // The editor shows the mock temperature.
    expect(named(draw('PowerTransformer', { monitoring: false }, { mockValue: 55 }), 'winding-temp')!.text).toBe('55℃');
    expect(named(draw('PowerTransformer', {}), 'winding-temp')).toBeUndefined();
  });
});

describe('the panel widgets', () => {
  it.each([
    [1, true, 'normal', '#22c55e', '전력 정상'],
    [3, true, 'normal', '#22c55e', '전력 정상'],
    [0, true, 'alarm', '#ef4444', '전력 이상'],
    [null, true, 'unknown', '#9ca3af', '상태 모름'],
    [null, false, 'unknown', '#9ca3af', '전력 정상'],
  ] as const)('the status lamp at state %s (monitoring %s) is %s, %s, "%s"', (v, monitoring, state, colour, text) => {
    expect(statusLamp(comp('PowerStatusLamp'), v, monitoring)).toEqual({ state, colour, text });
  });

  it('the status lamp shows its own label and alarm label, and the second line when set', () => {
    const c = comp('PowerStatusLamp', { label: '수전 정상', alarmLabel: '수전 정전', subLabel: '22.9kV', tags: { sts: 'S' } });
    expect(statusLamp(c, 1, true).text).toBe('수전 정상');
    expect(statusLamp(c, 0, true).text).toBe('수전 정전');
    const n = descriptorOf('PowerStatusLamp').draw(c, 160, 56, ctxOf('PowerStatusLamp', { values: { sts: 0 } }));
    expect(named(n, 'lamp')!.fill).toBe('#ef4444');
    expect(shapes(n).some((p) => p.text === '22.9kV')).toBe(true);
  });

  it('the clock writes the date and time with two digits and turns its hands', () => {
    const at = new Date(2026, 0, 5, 9, 7, 30);
    expect(clockTexts(at)).toEqual({ date: '2026-01-05', time: '09:07' });
    expect(handAngles(at)).toEqual({ hour: 9 * 30 + 7.5 * 0.5, minute: 7.5 * 6, second: 180 });
    const n = draw('PowerClock', { now: at.getTime() });
    expect([named(n, 'clock-date')!.text, named(n, 'clock-time')!.text]).toEqual(['2026-01-05', '09:07']);
  });

  it('the outdoor reading shows "-" for a missing value', () => {
    expect(weatherTexts((r) => ({ val: 12.34, val2: '55' })[r])).toEqual({ temp: '외기온도 = 12.3 ℃', humidity: '외기습도 = 55 %' });
    expect(weatherTexts(() => undefined)).toEqual({ temp: '외기온도 = - ℃', humidity: '외기습도 = - %' });
  });

  it('the title defaults to the switchboard diagram\'s name at 20', () => {
    const t = named(draw('PowerTitle', {}), 'title-text')!;
    expect([t.text, t.fontSize]).toEqual(['3.3kV 옥내배전반 단선결선도', 20]);
    expect(named(draw('PowerTitle', {}, { label: '수변전 설비', style: { fontSize: 28 } }), 'title-text')).toMatchObject({ text: '수변전 설비', fontSize: 28 });
  });
});

describe('the meter table', () => {
  const page: PageComponent[] = [
    comp('PowerVCB', { id: 'b', label: 'VCB-2', x: 300, y: 100, tags: { vR: 'B.V', kw: 'B.KW' } }),
    comp('PowerACB', { id: 'a', label: '', x: 100, y: 100, tags: { iR: 'A.I', pf: 'A.PF' } }),
    comp('PowerTransformer', { id: 't', label: 'TR-1', x: 0, y: 20, tags: { pf: 'T.PF', temp: 'T.T' } }),
    comp('PowerLBS', { id: 'l', label: 'LBS', x: 0, y: 0, tags: { sts: 'L.S' } }),
    comp('PowerVCB', { id: 'n', label: 'unmetered', x: 0, y: 0, tags: { sts: 'N.S' } }),
    comp('ValueBox', { id: 'v', x: 0, y: 0, tags: { vR: 'X' } }),
  ];
  const live: Record<string, unknown> = { 'B.V': 380.4, 'B.KW': 12.345, 'A.I': 101.26, 'A.PF': 92, 'T.PF': '0.95' };
  const read = (c: PageComponent, role: string) => live[String(c.tags?.[role])];

  it('lists the page\'s metered breakers and transformers by y, then x, with their readings formatted', () => {
    expect(meterRows(page, read)).toEqual([
      { name: 'TR-1', v: '-', a: '-', pf: '1.0', kw: '-' },
      { name: 'PowerACB', v: '-', a: '101.3', pf: '92.0', kw: '-' },
      { name: 'VCB-2', v: '380', a: '-', pf: '-', kw: '12.3' },
    ]);
  });

  it('shows the configured rows instead of the collected ones', () => {
    expect(configuredRows(comp('PowerMeterTable', { rows: [{ name: '수전', v: 22900, a: 12.34, pf: 'N/A', kw: 50 }] }))).toEqual([{ name: '수전', v: '22900', a: '12.3', pf: 'N/A', kw: '50.0' }]);
    expect(configuredRows(comp('PowerMeterTable'))).toBeNull();
  });

  it.each([
    // rows, height → row height, rows shown, rows summarised
    [3, 190, 26, 3, 0],
    [8, 190, 20.25, 8, 0],
    [12, 190, 18, 8, 4],
    [9, 190, 18, 9, 0],
    [2, 40, 18, 0, 2],
  ])('%s rows in a table %s high: rows %s high, %s shown, %s in the last line', (n, h, rowH, shown, hidden) => {
    expect(meterLayout(n, h)).toEqual({ rowH, shown, hidden });
  });

  afterEach(() => useProjectStore.setState({ pages: [] }));

  it('draws the rows of its own page from the live values, the overflow line, or the hint when none', () => {
    const table = comp('PowerMeterTable', { id: 'mt', x: 0, y: 500 });
    useProjectStore.setState({ pages: [{ id: 'p', name: 'P', components: [...page, table] }] });
    const values: Record<string, unknown> = { 'B.KW': 7.77 };
    const ctx = { ...ctxOf('PowerMeterTable'), readTag: (id: string) => values[id] };
    const n = descriptorOf('PowerMeterTable').draw(table, 480, 190, ctx);
    expect(shapes(n).filter((p) => p.name === 'meter-row').map((p) => p.rowName)).toEqual(['TR-1', 'PowerACB', 'VCB-2']);
    expect(shapes(n).filter((p) => p.name === 'meter-kw').map((p) => p.text)).toEqual(['-', '-', '7.8']);
    const short = descriptorOf('PowerMeterTable').draw(table, 480, 70, ctx);
    expect(named(short, 'meter-more')!.text).toBe('외 2대 — 표 높이를 늘리면 보입니다');
    useProjectStore.setState({ pages: [{ id: 'p', name: 'P', components: [table] }] });
    expect(named(descriptorOf('PowerMeterTable').draw(table, 480, 190, ctx), 'meter-empty')!.text).toBe('이 화면의 차단기·변압기에 계측 태그(vR·iR·pf·kw)를 연결하면 여기에 나옵니다');
  });
});

describe('the detail window', () => {
  it.each([
    [{ action: 'A', sts: 'S', ocr: 'O' }, 'on', { tagId: 'A', value: 1 }],
    [{ sts: 'S' }, 'on', { tagId: 'S', value: 1 }],
    [{ action: 'A', sts: 'S' }, 'off', { tagId: 'A', value: 0 }],
    [{ ocr: 'O', sts: 'S' }, 'reset', { tagId: 'O', value: 0 }],
    [{ val: 'V' }, 'on', { error: '제어 태그가 연결되어 있지 않습니다. 편집모드에서 action/sts 태그를 지정하세요.' }],
    [{ sts: 'S' }, 'reset', { error: 'RESET 에 쓸 OCR 태그가 연결되어 있지 않습니다. 편집모드에서 ocr 태그를 지정하세요.' }],
  ] as const)('bound %j: %s writes %j', (tagIds, button, want) => {
    expect(detailWrite(tagIds, button)).toEqual(want);
  });

  it('is titled by detailTitle, else "<caption> 단선결선도"', () => {
    expect(detailTitle(comp('PowerVCB'))).toBe('VCB 단선결선도');
    expect(detailTitle(comp('PowerVCB', { label: '인입 VCB' }))).toBe('인입 VCB 단선결선도');
    expect(detailTitle(comp('PowerVCB', { detailTitle: '수변전 계통' }))).toBe('수변전 계통');
  });

  it('opens with the bound roles resolved by the page\'s prefix', () => {
    usePowerDetailStore.getState().close();
    const c = comp('PowerACB', { id: 'acb', tags: { sts: '{P}.STS', ocr: '{P}.OCR', kw: '' } });
    openPowerDetail(c, (_c, role) => (c.tags?.[role] ? String(c.tags[role]).replace('{P}', 'B1') : null));
    expect(usePowerDetailStore.getState().open).toEqual({ comp: c, tagIds: { sts: 'B1.STS', ocr: 'B1.OCR' } });
  });
});
