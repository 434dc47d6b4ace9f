// The symbol library in the palette: which category folder of the user's
// graphics lands in which palette group, and the library files that built-in
// components already draw (left out).
import type { GroupId } from '../../components/descriptor';

/** One entry of the desktop command's symbol list. */
export interface LibraryEntry {
  id: string;
  filename: string;
  type: 'svg' | 'raster';
  category: string;
  content?: string;
  src?: string;
}

/** Groups only the library fills. */
export type LibraryGroup = GroupId | 'libraryOther' | 'libraryWebp';

export const LIBRARY_GROUPS: Readonly<Record<string, LibraryGroup>> = {
  Uncategorized: 'libraryOther',
  Controllers: 'controllers',
  Boilers: 'heatSource',
  Chillers: 'refrigeration',
  Tanks: 'tanks',
  Pumps: 'pumps',
  HVAC: 'airConditioning',
  Valves: 'airConditioning',
  Sensors: 'airConditioning',
  Pipes: 'pipes',
  webp: 'libraryWebp',
};

const EXCLUDED_FILES = new Set([
  'cooling_tower_isometric.svg', 'absorption-chiller.svg', 'centrifugal-chiller.svg', 'freezer.svg', '터보 냉동기_widget.svg', '흡수식 냉동기r_2d.svg',
  'boiler_01.svg', 'advanced_pump.svg', 'advanced-tank.svg', 'booster_pump_01.svg', 'submersible_drainage_pump_01.svg', 'cylindrical_tank_01.svg',
  'elevated_tank_01.svg', 'fire_water_tank_01.svg', 'rectangular_tank_01.svg', 'valve_01.svg', 'temperature_control_valve_01.svg',
  'temperature_sensor_01.svg', 'duct_temperature_sensor_01.svg', 'flow_meter_01.svg', 'damper.svg', 'advanced-damper.svg', 'coil_hot.svg',
  'coil_chilled.svg', 'plc_lowpoly.svg', 'coupling.svg', 'union.svg', 'flange_blind.svg', 'flange_slip_on.svg', 'flange_weld_neck.svg',
]);

const EXCLUDED_IDS = new Set([
  'AlarmButton', 'AnalogValueDisplay', 'AutoManualButton', 'Casing2D', 'CentrifugalFan2D', 'ChilledWaterCoil2D', 'Damper2D', 'DirectCoupledFan2D',
  'DPSensor2D', 'Filter2D', 'HeatDetector', 'HotWaterCoil2D', 'Humidifier2D', 'LightPanelBadge', 'OpClButton', 'OpenCloseButton',
  'SeasonToggleButton', 'StartStopButton', 'TemperatureSensor', 'VAVBox2D', 'AbsorptionChiller2D', 'AnalogValueDisplayDark', 'Casing2DDark',
  'CoolingTower2D', 'PageSelectButton', 'DehumidifyButton', 'FireButton2D', 'HiAlarmButton', 'InlinePump2D', 'LoAlarmButton', 'OnOffButton',
  'UseUnuseButton',
]);

/** The library entries each palette group shows, in list order; other categories show nowhere. */
export function libraryByGroup(entries: readonly LibraryEntry[]): Map<LibraryGroup, LibraryEntry[]> {
  const out = new Map<LibraryGroup, LibraryEntry[]>();
  for (const e of entries) {
    if (!e || typeof e.filename !== 'string') continue;
    const g = LIBRARY_GROUPS[e.category];
    if (!g || EXCLUDED_FILES.has(e.filename) || EXCLUDED_IDS.has(e.id)) continue;
    if (e.type === 'svg' ? typeof e.content !== 'string' : typeof e.src !== 'string') continue;
    out.set(g, [...(out.get(g) ?? []), e]);
  }
  return out;
}
