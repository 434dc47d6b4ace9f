// The component catalogue: palette groups with their captions, default
// sizes, the fields set at placement and the tag roles each type offers.
import type { PageComponent } from '../pages/model';

export interface PaletteItem {
  type: string;
  caption: string;
  /** The palette's lamp shapes place a "Lamp" with this shape. */
  lampShape?: 'dome' | 'flat' | 'led' | 'panel';
}

export interface PaletteGroup {
  name: string;
  items: PaletteItem[];
}

const it = (type: string, caption: string): PaletteItem => ({ type, caption });

export const PALETTE: PaletteGroup[] = [
  {
    name: '기본',
    items: [
      it('Arrow', '화살표'),
      it('Line', '선'),
      it('ShapeRect', '사각형'),
      it('RoundRect', '둥근사각형'),
      it('ShapeCircle', '원'),
      it('ShapeEllipse', '타원'),
      it('Table', '표(테이블)'),
      it('Text', '문자'),
      it('ValueBox', '태그값'),
      it('DashboardCard', '대시보드 패널'),
      it('ChangeImage', '프레임 그래픽'),
    ],
  },
  {
    name: '버튼/스위치',
    items: [
      it('Button', '버튼'),
      it('SettingButton', '설정버튼'),
      it('Switch', '스위치'),
      it('NavButtonDark', '페이지 이동'),
      it('ScheduleButton', '운전 스케줄'),
      it('Button3D', '입체 버튼'),
      it('ToggleSwitch', '토글스위치'),
      it('SelectorSwitch', '선택 스위치'),
      it('PushButtonGreen', '녹색 버튼'),
      it('PushButtonRed', '적색 버튼'),
      it('EmergencyStop', '비상정지'),
      it('RockerSwitch', '로커 스위치'),
      it('SlideSwitch', '슬라이드 스위치'),
    ],
  },
  {
    name: '고급',
    items: [
      it('Trend', '트렌드'),
      it('AlarmSummary', '경보요약'),
      it('UserEventLog', '사용자이벤트로깅'),
      it('DataSheet', '수집데이터시트'),
      it('Chart', '챠트'),
      it('OutdoorResetChart', '외기보상차트'),
      it('ScreenCall', '화면호출'),
      it('Part', '파트'),
      it('Comment', '코멘트'),
      it('RealtimeGraph', '실시간그래프'),
      it('BuildingMinimap', '배수펌프 위치(미니맵)'),
    ],
  },
  {
    name: '램프',
    items: [
      { type: 'LampDome', caption: '돔 램프', lampShape: 'dome' },
      { type: 'LampFlat', caption: '원형 램프', lampShape: 'flat' },
      { type: 'LampLED', caption: 'LED 램프', lampShape: 'led' },
      { type: 'LampPanel', caption: '사각 램프', lampShape: 'panel' },
      it('RedLamp', '색상 램프'),
      it('StatusIndicator', '켜짐/꺼짐 표시'),
    ],
  },
  {
    name: '파이프',
    items: [
      it('PipeH', '수평 배관'),
      it('PipeV', '수직 배관'),
      it('PipeElbowTR', '엘보 (우상)'),
      it('PipeElbowTL', '엘보 (좌상)'),
      it('PipeElbowBR', '엘보 (우하)'),
      it('PipeElbowBL', '엘보 (좌하)'),
      it('PipeTeeDown', '티 (하향)'),
      it('PipeTeeUp', '티 (상향)'),
      it('PipeTeeRight', '티 (우향)'),
      it('PipeTeeLeft', '티 (좌향)'),
      it('PipeCross', '크로스 (4방향)'),
      it('PipeReducer', '레듀서'),
      it('PipeBridge', '브릿지 (교차)'),
    ],
  },
];

export const SWITCH_TYPES = new Set(['ToggleSwitch', 'SelectorSwitch', 'PushButtonGreen', 'PushButtonRed', 'EmergencyStop', 'RockerSwitch', 'SlideSwitch', 'Switch']);
export const BUTTON_TYPES = new Set(['Button', 'Button3D']);
export const HVAC_BUTTON_TYPES = new Set(['StartStopButton', 'OnOffButton', 'AutoManualButton', 'UseUnuseButton', 'OpenCloseButton', 'OpClButton', 'SeasonToggleButton', 'DehumidifyButton']);
export const ALARM_BUTTON_TYPES = new Set(['AlarmButton', 'HiAlarmButton', 'LoAlarmButton']);
export const LAMP_TYPES = new Set(['Lamp', 'LampDome', 'LampFlat', 'LampLED', 'LampPanel', 'RedLamp', 'GreenLamp', 'BlueLamp', 'YellowLamp', 'OrangeLamp', 'CyanLamp', 'WhiteLamp', 'SwitchLamp']);
export const COLOURED_LAMPS: Record<string, string> = {
  RedLamp: '#ef4444',
  GreenLamp: '#22c55e',
  BlueLamp: '#3b82f6',
  YellowLamp: '#eab308',
  OrangeLamp: '#f97316',
  CyanLamp: '#06b6d4',
  WhiteLamp: '#f8fafc',
};
export const SHAPE_TYPES = new Set(['ShapeRect', 'RoundRect', 'ShapeCircle', 'ShapeEllipse', 'Line', 'Polyline']);
/** Types drawn with no drawing of their own: a grey box with the type name. */
export const GREY_BOX_TYPES = new Set(['Trend', 'AlarmSummary', 'UserEventLog', 'DataSheet', 'Chart', 'ScreenCall', 'Part', 'Comment', 'RealtimeGraph']);

export function isPipe(type: string): boolean {
  return type.includes('Pipe');
}
export function isLineLike(type: string): boolean {
  return isPipe(type) || type === 'Line' || type === 'Polyline';
}

const DEFAULT_SIZES: Record<string, [number, number]> = {
  Text: [100, 20],
  Label: [100, 20],
  Button: [100, 40],
  Button3D: [100, 40],
  SettingButton: [160, 45],
  Title: [300, 50],
  DashboardTitle: [400, 60],
  DashboardCard: [400, 300],
  NavButtonDark: [140, 44],
  ScheduleButton: [120, 44],
  ValueBox: [60, 60],
  Table: [60, 60],
  ChangeImage: [200, 200],
  StatusIndicator: [120, 120],
  Arrow: [150, 30],
  Line: [150, 4],
  PipeH: [100, 20],
  PipeV: [20, 100],
  LampLED: [40, 40],
  Boiler: [120, 200],
  WaterTank3D: [540, 365],
  WaterTankPIDFull: [1280, 680],
  DrainagePIDFull: [1280, 680],
  VentilationPIDFull: [1280, 680],
  HeatingPIDFull: [1280, 680],
  ChillerPIDFull: [1280, 680],
  ComprehensiveMapFull: [1500, 800],
  ShapeRect: [120, 80],
  RoundRect: [120, 80],
  ShapeEllipse: [120, 80],
  Switch: [60, 90],
  ToggleSwitch: [80, 40],
  SlideSwitch: [90, 40],
  RockerSwitch: [50, 80],
  SelectorSwitch: [70, 70],
  Trend: [320, 180],
  AlarmSummary: [320, 180],
  UserEventLog: [320, 180],
  DataSheet: [320, 180],
  Chart: [320, 180],
  RealtimeGraph: [320, 180],
  OutdoorResetChart: [260, 180],
  BuildingMinimap: [300, 200],
};

export function defaultSize(type: string): { width: number; height: number } {
  const s = DEFAULT_SIZES[type] ?? (/^Pipe(Elbow|Tee|Cross|Reducer|Bridge)/.test(type) ? [40, 40] : [60, 60]);
  return { width: s[0], height: s[1] };
}

/** The size of a component: its own, else its type's default (100 for a missing one). */
export function sizeOf(c: PageComponent): { width: number; height: number } {
  return { width: typeof c.width === 'number' ? c.width : 100, height: typeof c.height === 'number' ? c.height : 100 };
}

/** Fields set when a type is placed (beside the common keys). */
export function placementFields(type: string, w: number, h: number): Partial<PageComponent> {
  if (type === 'Table') return { style: { strokeColor: '#64748b', cols: 2, rows: 2 } };
  if (type === 'ValueBox') return { style: { fontSize: 30 } };
  if (type === 'Button' || type === 'Button3D') return { text: '버튼', style: { backgroundColor: '#3b82f6' } };
  if (type === 'SettingButton') return { text: '설정', style: { backgroundColor: '#3b82f6' } };
  if (type === 'ScheduleButton') return { text: '스케줄', style: { backgroundColor: '#059669' } };
  if (type === 'Pipe') return { points: `M0,0 L${w},0`, style: { strokeColor: '#94a3b8', strokeWidth: 6, lineType: 'solid' } };
  if (isPipe(type)) return { style: { strokeColor: '#94a3b8', strokeWidth: 6, lineType: 'solid' } };
  if (type === 'Arrow') return { points: `M 0,${h / 2} L ${w},${h / 2}`, style: { arrowHeadStyle: 'open', strokeColor: '#94a3b8' } };
  if (type === 'Polyline') {
    const pts = [0, 1, 2, 3, 4, 5].map((i) => `${(i * w) / 5},${i % 2 === 0 ? h : 0}`);
    return { points: `M ${pts.join(' L ')}` };
  }
  if (type === 'ChangeImage') return { frames: [], frameInterval: 1000 };
  if (type === 'StatusIndicator')
    return {
      statusMode: 'text',
      onText: '',
      offText: '',
      onTextColor: '#10b981',
      offTextColor: '#ef4444',
      onTextSize: 14,
      offTextSize: 14,
      onBgColor: 'transparent',
      offBgColor: 'transparent',
    };
  return {};
}

const ROLE_TABLE: Array<[readonly string[], readonly string[]]> = [
  [['Chiller', 'AbsorptionChiller', 'AbsorptionChiller2D', 'AbsorptionChillerIsometric', 'Pump', 'Fan', 'Chiller3D', 'AbsorptionChiller3D', 'Pump3D', 'AHU', 'AHU3D', 'HeatExchanger', 'HeatExchanger3D', 'FCU', 'EHP', 'Fan3D'], ['sts', 'val', 'alarm']],
  [['Valve', 'HeatExchangerLP', 'Valve3D'], ['sts', 'val']],
  [['Boiler', 'Boiler3D'], ['sts', 'temp']],
  [['Lamp', 'RedLamp', 'GreenLamp', 'BlueLamp', 'YellowLamp', 'OrangeLamp', 'CyanLamp', 'WhiteLamp', 'LampLED', 'LampDome', 'LampFlat', 'LampPanel', 'PowerBusbar', 'PowerStatusLamp', 'PipeHeatingCoil', 'MainPLC', 'MainDDC', 'Inverter', 'ControlPanel'], ['sts']],
  [['ValueBox', 'TCV', 'Flow', 'Damper2D'], ['val']],
  [['Sensor', 'DuctTempSensor'], ['val']],
  [['Tank', 'HighTank', 'FireTank'], ['lvl']],
  [['PowerWeather'], ['val', 'val2']],
  [['DrainagePit'], ['sts', 'alarm']],
  [['BoosterPump', 'BoosterPumpDetailed'], ['sts', 'sts2', 'sts3']],
  [['PowerLBS'], ['sts', 'action']],
  [['SettingButton'], ['action']],
  [['Button', 'Button3D', 'ScheduleButton'], ['action']],
  [['StatusIndicator'], ['sts']],
  [['SewagePackage'], ['alarm']],
  [['OutdoorResetChart'], ['sts', 'x1', 'x2', 'y1', 'y2']],
  [['FireButton2D', 'HeatDetector', 'Filter2D'], ['alarm']],
];
const NO_ROLES = new Set(['Hex', 'Table', 'Label', 'SymbolText', 'PageTitle', 'DashboardTitle', 'Arrow', 'Line', 'Polyline', 'Text', 'DashboardCard', 'NavButtonDark', ...SHAPE_TYPES]);

/** The roles the settings dialog offers for a component, plus any role already bound. */
export function rolesFor(c: PageComponent): string[] {
  const t = c.type;
  let roles: readonly string[];
  if (SWITCH_TYPES.has(t)) roles = c.useSplitTags === true ? ['action', 'sts', 'val'] : ['action'];
  else if (HVAC_BUTTON_TYPES.has(t) || ALARM_BUTTON_TYPES.has(t)) roles = ['sts', 'val'];
  else if (t === 'ChangeImage') roles = c.useStsTag === true ? ['sts'] : [];
  else if (t === 'Text') roles = c.style?.useAdvancedVisibility === true ? ['sts'] : [];
  else if (NO_ROLES.has(t) || (isPipe(t) && t !== 'PipeHeatingCoil')) roles = [];
  else roles = ROLE_TABLE.find(([types]) => types.includes(t))?.[1] ?? ['sts', 'val'];
  const out = [...roles];
  for (const [role, v] of Object.entries(c.tags ?? {})) if (typeof v === 'string' && v !== '' && !out.includes(role) && role !== 'actionValue' && role !== 'actionValueMode') out.push(role);
  return out;
}

export const ROLE_CAPTIONS: Record<string, string> = {
  sts: '상태 태그 (sts)',
  val: '값 태그 (val)',
  val2: '값 태그 2 (val2)',
  val3: '값 태그 3 (val3)',
  alarm: '알람 태그 (alarm)',
  temp: '온도 값 태그 (temp)',
  lvl: '수위 값 태그 (lvl)',
  action: '명령 태그 (action)',
  disableCondition: '조건 태그 (선택)',
};

/** Types the disable/hide rule never applies to (images and equipment). */
export const CONDITION_EXEMPT = new Set(
  'Image CustomImage ChangeImage DirectCoupledFan2D CentrifugalFan2D ChilledWaterCoil2D HotWaterCoil2D Damper2D Filter2D Humidifier2D InlinePump2D DPSensor2D VAVBox2D Boiler Hex TCV HeatExchangerLP DistrictHeating WaterTankHeatingCoilFull WaterReservoirAB WaterTank3D FireTank3D SepticTank3D FireWaterTankLP SepticTankLP WaterTank HighTank FireTank Tank DrainagePit SumpTank3DStandalone Pump MultistagePump DrainPumpAnimated CircPump BoosterPump BoosterPumpDetailed DrainPump SumpPump WellPump PumpSub Chiller AbsorptionChiller CoolingTower Valve 2WayValve 3WayValve Flow Sensor DuctTempSensor Fan InductionFanCard InductionFan HVACFanAnimated Blower ExhaustFan SiroccoFan RoofFan FireDamper CircularFireDamper VentInductionFan VentSupplyFan VentExhaustFan ElectroMagFlow VortexFlow TurbineFlow UltrasonicFlow CoriolisFlow PaddleFlow InductionMotor ServoMotor GearMotor StepMotor DCMotor BrakeMotor InverterMotor'.split(' '),
);

/** The tag types the tag picker offers per role. */
export function tagTypesForRole(role: string): string[] | undefined {
  if (role === 'action') return ['AO', 'BO', 'VA', 'VD', 'AD', 'BD'];
  if (['val', 'val2', 'temp', 'lvl', 'x1', 'x2', 'y1', 'y2'].includes(role)) return ['AI', 'AO', 'VA', 'AD'];
  if (['sts', 'sts2', 'sts3', 'alarm'].includes(role)) return ['BI', 'BD', 'VD', 'AI', 'AD', 'VA'];
  return undefined;
}
