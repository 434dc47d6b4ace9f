import { describe, expect, it } from 'vitest';
import { MESSAGES } from '../messages';
import type { PageComponent } from '../pages/model';
import { PALETTE, defaultSize, isLineLike, roleText, rolesFor } from './catalog';
import { defineComponent } from './descriptor';
import { collectDescriptors, conditionExempt, controlKindOf, descriptorOf, writesOnClick, DESCRIPTORS, type DescriptorModule } from './registry';

// The palette as the operators know it: group captions and the types of each group, in order.
const CATALOGUE: Array<[string, string[]]> = [
  ['기본', ['Arrow', 'Line', 'ShapeRect', 'RoundRect', 'ShapeCircle', 'ShapeEllipse', 'Table', 'Text', 'ValueBox', 'DashboardCard', 'ChangeImage']],
  ['버튼/스위치', ['Button', 'SettingButton', 'Switch', 'NavButtonDark', 'ScheduleButton', 'Button3D', 'ToggleSwitch', 'SelectorSwitch', 'PushButtonGreen', 'PushButtonRed', 'EmergencyStop', 'RockerSwitch', 'SlideSwitch']],
  ['고급', ['Trend', 'AlarmSummary', 'UserEventLog', 'DataSheet', 'Chart', 'OutdoorResetChart', 'ScreenCall', 'Part', 'Comment', 'RealtimeGraph', 'BuildingMinimap']],
  ['컨트롤러', ['MainPLC', 'MainDDC', 'Inverter', 'ControlPanel']],
  ['빌딩', ['DistrictHeating', 'OfficeBuilding', 'Apartment', 'House', 'FactoryBuilding', 'School', 'Warehouse', 'Hospital', 'Supermarket', 'DataCenter', 'ChemicalPlant', 'PowerStation']],
  ['종합관제', ['DashboardTitle', 'Building3DBlue', 'Building3DPurple', 'Building3DGreen', 'Building3DRed', 'Building3DOrange', 'Building3DYellow', 'Building3DCyan', 'Building3DGray']],
  ['열원설비', ['Boiler', 'Hex', 'PipeHeatingCoil', 'WaterTankHeatingCoilFull']],
  ['냉동설비', ['Chiller', 'AbsorptionChiller', 'CoolingTower']],
  ['수조설비', ['WaterReservoirAB', 'WaterTank', 'HighTank', 'FireTank', 'Tank', 'WaterTank3D', 'FireTank3D', 'SepticTank3D']],
  ['펌프설비', ['CentrifugalPump', 'MultistagePump', 'BoosterPump', 'BoosterPumpDetailed', 'DrainPump', 'InlinePump2D', 'DrainagePit', 'SumpTank3DStandalone']],
  ['배수설비', ['SewagePackage']],
  ['공조설비', ['Valve', 'TCV', 'Sensor', 'DuctTempSensor']],
  [
    'HVAC 그래픽',
    ['Casing2D', 'Casing2DDark', 'Filter2D', 'Damper2D', 'CentrifugalFan2D', 'DirectCoupledFan2D', 'Humidifier2D', 'HotWaterCoil2D', 'ChilledWaterCoil2D', 'VAVBox2D', 'HeatDetector', 'DPSensor2D', 'TemperatureSensor', 'AnalogValueDisplay', 'AnalogValueDisplayDark', 'LightPanelBadge', 'AlarmButton', 'HiAlarmButton', 'LoAlarmButton', 'FireButton2D', 'AutoManualButton', 'SeasonToggleButton', 'StartStopButton', 'OnOffButton', 'OpenCloseButton', 'DehumidifyButton', 'UseUnuseButton'],
  ],
  ['풍량기설비', ['Fan', 'InductionFan', 'Blower', 'ExhaustFan', 'SiroccoFan', 'RoofFan', 'FireDamper', 'CircularFireDamper', 'VentSupplyFan', 'VentExhaustFan']],
  ['유량계', ['Flow', 'ElectroMagFlow', 'VortexFlow', 'TurbineFlow', 'UltrasonicFlow', 'CoriolisFlow', 'PaddleFlow']],
  ['모터', ['InductionMotor', 'ServoMotor', 'GearMotor', 'StepMotor', 'DCMotor', 'BrakeMotor', 'InverterMotor']],
  ['파이프', ['PipeH', 'PipeV', 'PipeElbowTR', 'PipeElbowTL', 'PipeElbowBR', 'PipeElbowBL', 'PipeTeeDown', 'PipeTeeUp', 'PipeTeeRight', 'PipeTeeLeft', 'PipeCross', 'PipeReducer', 'PipeBridge']],
  ['전력감시', ['PowerTransformer', 'PowerVCB', 'PowerACB', 'PowerLBS', 'PowerFeederVCB', 'PowerBusbar', 'PowerMeterTable', 'PowerStatusLamp', 'PowerClock', 'PowerTitle', 'PowerWeather']],
  ['램프', ['LampDome', 'LampFlat', 'LampLED', 'LampPanel', 'RedLamp', 'StatusIndicator']],
];

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'c', type, x: 0, y: 0, ...extra });

describe('the palette', () => {
  it('offers every catalogue type in its group and order, each with a descriptor', () => {
    expect(PALETTE.map((g) => [g.name, g.items.map((i) => i.type)])).toEqual(CATALOGUE);
    for (const [, types] of CATALOGUE) for (const t of types) expect(DESCRIPTORS.get(t)?.type).toBe(t);
  });

  it.each([
    ['Arrow', '화살표', 'Arrow'],
    ['Table', '표(테이블)', 'Table'],
    ['BuildingMinimap', '배수펌프 위치(미니맵)', 'Drain pump locations (minimap)'],
    ['PowerTransformer', '변압기 (D-Y)', 'Transformer (D-Y)'],
    ['PipeCross', '크로스 (4방향)', 'Cross (4-way)'],
  ])('%s is captioned "%s" ("%s")', (type, ko, en) => {
    const key = descriptorOf(type).caption!;
    expect([MESSAGES.ko[key], MESSAGES.en[key]]).toEqual([ko, en]);
  });

  it('every palette type has a caption in both languages', () => {
    const missing = [...DESCRIPTORS.values()].filter((d) => d.palette && !(d.caption && MESSAGES.ko[d.caption] && MESSAGES.en[d.caption])).map((d) => d.type);
    expect(missing).toEqual([]);
  });
});

describe('placement', () => {
  it.each([
    ['Text', 100, 20],
    ['Label', 100, 20],
    ['Button', 100, 40],
    ['SettingButton', 160, 45],
    ['Title', 300, 50],
    ['DashboardTitle', 400, 60],
    ['DashboardCard', 400, 300],
    ['NavButtonDark', 140, 44],
    ['ValueBox', 60, 60],
    ['Table', 60, 60],
    ['ChangeImage', 200, 200],
    ['StatusIndicator', 120, 120],
    ['Arrow', 150, 30],
    ['PipeH', 100, 20],
    ['PipeV', 20, 100],
    ['PipeElbowBL', 40, 40],
    ['PipeBridge', 40, 40],
    ['LampLED', 40, 40],
    ['Boiler', 120, 200],
    ['WaterTank3D', 540, 365],
    ['ChillerPIDFull', 1280, 680],
    ['ComprehensiveMapFull', 1500, 800],
    ['Chiller3D', 160, 100],
    ['NoSuchType', 60, 60],
  ])('%s is placed %i × %i', (type, width, height) => {
    expect(defaultSize(type)).toEqual({ width, height });
  });

  const PIPE = { style: { strokeColor: '#94a3b8', strokeWidth: 6, lineType: 'solid' } };
  it.each([
    ['Table', { style: { strokeColor: '#64748b', cols: 2, rows: 2 } }],
    ['ValueBox', { style: { fontSize: 30 } }],
    ['Button', { text: '버튼', style: { backgroundColor: '#3b82f6' } }],
    ['Button3D', { text: '버튼', style: { backgroundColor: '#3b82f6' } }],
    ['SettingButton', { text: '설정', style: { backgroundColor: '#3b82f6' } }],
    ['ScheduleButton', { text: '스케줄', style: { backgroundColor: '#059669' } }],
    ['PipeCross', PIPE],
    ['PipeHeatingCoil', PIPE],
    ['ConnectedPipe', PIPE],
    ['Pipe', { points: 'M0,0 L100,0', ...PIPE }],
    ['Arrow', { points: 'M 0,20 L 100,20', style: { arrowHeadStyle: 'open', strokeColor: '#94a3b8' } }],
    ['Polyline', { points: 'M 0,40 L 20,0 L 40,40 L 60,0 L 80,40 L 100,0' }],
    ['ChangeImage', { frames: [], frameInterval: 1000 }],
    ['StatusIndicator', { statusMode: 'text', onText: '', offText: '', onTextColor: '#10b981', offTextColor: '#ef4444', onTextSize: 14, offTextSize: 14, onBgColor: 'transparent', offBgColor: 'transparent' }],
    ['Chiller', {}],
  ])('%s (100 × 40) is placed with %j', (type, fields) => {
    expect(descriptorOf(type).place(100, 40)).toEqual(fields);
  });

  it.each([
    ['Line', true],
    ['Polyline', true],
    ['PipeTeeUp', true],
    ['ConnectedPipe', true],
    ['Arrow', false],
    ['Chiller', false],
  ])('%s is dragged as a line: %s', (type, want) => {
    expect(isLineLike(type)).toBe(want);
  });
});

describe('tag roles by type', () => {
  it.each([
    ['Chiller', comp('Chiller'), ['sts', 'val', 'alarm']],
    ['Pump', comp('Pump'), ['sts', 'val', 'alarm']],
    ['Valve', comp('Valve'), ['sts', 'val']],
    ['Boiler', comp('Boiler'), ['sts', 'temp']],
    ['CoolingTower', comp('CoolingTower'), ['sts']],
    ['a motor', comp('GearMotor'), ['sts']],
    ['a coloured lamp', comp('BlueLamp'), ['sts']],
    ['PipeHeatingCoil', comp('PipeHeatingCoil'), ['sts']],
    ['TCV', comp('TCV'), ['val']],
    ['a flow meter', comp('VortexFlow'), ['val']],
    ['Tank', comp('Tank'), ['lvl']],
    ['WaterTank', comp('WaterTank'), ['val']],
    ['WaterTank3D in dual mode', comp('WaterTank3D', { tankMode: 'dual' }), ['val', 'val2']],
    ['PowerWeather', comp('PowerWeather'), ['val', 'val2']],
    ['SumpTank3DStandalone', comp('SumpTank3DStandalone'), ['val', 'sts', 'val2']],
    ['DrainagePit', comp('DrainagePit'), ['sts', 'alarm']],
    ['BoosterPump', comp('BoosterPump'), ['sts', 'sts2', 'sts3']],
    ['PowerLBS', comp('PowerLBS'), ['sts', 'action']],
    ['PowerVCB', comp('PowerVCB'), ['sts', 'action', 'vR', 'vS', 'vT', 'iR', 'iS', 'iT', 'pf', 'freq', 'kw', 'kwh', 'kvar', 'kvarh', 'ocr', 'ovgr', 'local']],
    ['a switch, combined', comp('RockerSwitch'), ['action']],
    ['a switch, split', comp('ToggleSwitch', { useSplitTags: true }), ['action', 'sts', 'val']],
    ['SettingButton', comp('SettingButton'), ['action']],
    ['Button3D', comp('Button3D'), ['action']],
    ['ScheduleButton', comp('ScheduleButton'), ['action']],
    ['StatusIndicator', comp('StatusIndicator'), ['sts']],
    ['ChangeImage without useStsTag', comp('ChangeImage'), []],
    ['ChangeImage with useStsTag', comp('ChangeImage', { useStsTag: true }), ['sts']],
    ['Text with advanced visibility', comp('Text', { style: { useAdvancedVisibility: true } }), ['sts']],
    ['SewagePackage', comp('SewagePackage'), ['alarm']],
    ['OutdoorResetChart', comp('OutdoorResetChart'), ['sts', 'x1', 'x2', 'y1', 'y2']],
    ['an HVAC button', comp('StartStopButton'), ['sts', 'val']],
    ['an alarm button', comp('HiAlarmButton'), ['sts', 'val']],
    ['FireButton2D', comp('FireButton2D'), ['alarm']],
    ['Hex', comp('Hex'), []],
    ['a shape', comp('RoundRect'), []],
    ['a pipe', comp('PipeElbowTR'), []],
    ['a building', comp('Hospital'), []],
    ['a drawn type of no row', comp('SwitchLamp'), ['sts', 'val']],
    ['an unknown type', comp('NoSuchType'), ['sts', 'val']],
    ['a bound role is kept, button values are not roles', comp('HiAlarmButton', { tags: { alarm: 'AL', actionValue: '1', actionValueMode: 'custom', val: '' } }), ['sts', 'val', 'alarm']],
  ])('%s offers %j', (_what, c, want) => {
    expect(rolesFor(c)).toEqual(want);
  });
});

describe('role captions', () => {
  it.each([
    ['components.role', 'lvl', '수위 값 태그 (lvl)'],
    ['components.role', 'disableCondition', '조건 태그 (선택)'],
    ['components.status', 'sts', '운전상태'],
    ['components.status', 'action', '제어'],
    ['components.status', 'x1', 'x1'],
  ] as const)('%s of %s: %s', (prefix, role, want) => {
    expect(roleText(prefix, role)).toBe(want);
  });
});

describe('monitoring behaviour by type', () => {
  it.each([
    ['Switch', 'switch', 'switch'],
    ['EmergencyStop', 'switch', 'switch'],
    ['Button', 'button', 'button'],
    ['Button3D', 'button', 'button'],
    ['OpClButton', 'hvacButton', 'hvacButton'],
    ['LoAlarmButton', 'alarmButton', 'alarmButton'],
    ['SettingButton', 'setting', 'symbol'],
    ['NavButtonDark', 'navigate', 'symbol'],
    ['ScheduleButton', 'schedule', 'symbol'],
    ['Pump', 'status', 'symbol'],
    ['NoSuchType', 'status', 'symbol'],
  ])('%s: click %s, control kind %s', (type, click, kind) => {
    expect([descriptorOf(type).click, controlKindOf(type)]).toEqual([click, kind]);
  });

  it.each([
    ['Pump', true],
    ['ChangeImage', true],
    ['Image', true],
    ['2WayValve', true],
    ['Button', false],
    ['ValueBox', false],
    ['NoSuchType', false],
  ])('%s is exempt from the disable/hide rule: %s', (type, want) => {
    expect(conditionExempt(type)).toBe(want);
  });
});

describe('the registry', () => {
  it('finds the descriptor of a new file and of a table, and skips shared drawing modules', () => {
    const found = collectDescriptors({
      './tanks/SiloTank.tsx': { descriptor: defineComponent({ type: 'SiloTank', roles: ['lvl'] }) },
      './tanks/table.ts': { descriptors: [defineComponent({ type: 'A' }), defineComponent({ type: 'B' })] },
      './tanks/tankDrawing.tsx': {} as DescriptorModule,
    });
    expect([...found.keys()]).toEqual(['SiloTank', 'A', 'B']);
    expect(found.get('SiloTank')?.roles(comp('SiloTank'))).toEqual(['lvl']);
  });

  it('refuses a type declared twice', () => {
    expect(() => collectDescriptors({ './a/X.tsx': { descriptor: defineComponent({ type: 'X' }) }, './b/table.ts': { descriptors: [defineComponent({ type: 'X' })] } })).toThrow(/X is declared twice/);
  });

  it('a type file is named after the type it declares', () => {
    const files = import.meta.glob<DescriptorModule>('./*/[A-Z]*.tsx', { eager: true });
    const wrong = Object.entries(files)
      .filter(([path]) => !path.endsWith('.test.tsx'))
      .filter(([path, m]) => m.descriptor?.type !== path.replace(/^.*\/(\w+)\.tsx$/, '$1'))
      .map(([path]) => path);
    expect(Object.keys(files).length).toBeGreaterThan(60);
    expect(wrong).toEqual([]);
  });
});

describe('which clicks write', () => {
  it.each([
    ['Switch', true],
    ['Button', true],
    ['StartStopButton', true],
    ['AlarmButton', true],
    ['SettingButton', true],
    ['NavButtonDark', false],
    ['ScheduleButton', false],
    ['ValueBox', false],
    ['LampDome', false],
  ])('a click on %s writes: %s', (type, want) => {
    expect(writesOnClick(type)).toBe(want);
  });
});
