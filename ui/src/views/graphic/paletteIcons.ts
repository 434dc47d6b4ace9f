// The picture each palette item shows beside its caption: the pictogram
// named by the component type under /icons, or the drawing a few types are
// known by. Types without either show their caption alone.

/** The pictograms of the asset set, by file name without ".svg". */
export const PICTOGRAMS: ReadonlySet<string> = new Set([
  'Apartment', 'Arc', 'Arrow', 'AzbilDDC', 'AzbilPLC', 'Blower', 'BlueLamp', 'Boiler', 'BoosterPump', 'BrakeMotor', 'ChemicalPlant', 'Chord',
  'CimonDDC', 'CimonPLC', 'CircPump', 'CircularFireDamper', 'CoriolisFlow', 'CyanLamp', 'DCMotor', 'DataCenter', 'DrainPump', 'DuctTempSensor',
  'ElectroMagFlow', 'EmergencyStop', 'ExhaustFan', 'FactoryBuilding', 'Fan', 'FireDamper', 'FireTank', 'Flow', 'GearMotor', 'GreenLamp', 'Hex',
  'HighTank', 'HoneywellDDC', 'HoneywellPLC', 'Hospital', 'House', 'InductionFan', 'InductionMotor', 'InverterMotor', 'JohnsonDDC', 'JohnsonPLC',
  'Line', 'MitsubishiDDC', 'MitsubishiPLC', 'OfficeBuilding', 'OrangeLamp', 'PaddleFlow', 'Pie', 'PipeCross', 'PipeElbowBL', 'PipeElbowBR',
  'PipeElbowTL', 'PipeElbowTR', 'PipeH', 'PipeReducer', 'PipeTeeDown', 'PipeTeeLeft', 'PipeTeeRight', 'PipeTeeUp', 'PipeV', 'Polygon', 'Polyline',
  'PowerStation', 'Pump', 'PumpSub', 'PushButtonGreen', 'PushButtonRed', 'RedLamp', 'RockerSwitch', 'RoofFan', 'RoundRect', 'SchneiderDDC',
  'SchneiderPLC', 'School', 'SelectorSwitch', 'ServoMotor', 'ShapeEllipse', 'ShinaDDC', 'ShinaPLC', 'SiemensDDC', 'SiemensPLC', 'SiroccoFan',
  'SlideSwitch', 'StepMotor', 'SumpPump', 'Supermarket', 'SwitchLamp', 'TCV', 'Tank', 'Title', 'ToggleSwitch', 'TurbineFlow', 'UltrasonicFlow',
  'Valve', 'VortexFlow', 'Warehouse', 'WaterTank', 'WellPump', 'WhiteLamp', 'YellowLamp', 'fire_water_tank', 'septic_tank', 'water_reservoir',
]);

/**
 * Types whose picture is not named by the type. The rendered pictures live
 * in the "webp" folder of the graphics, where the symbol library finds them
 * too, so there is one copy of each.
 */
const BY_TYPE: Readonly<Record<string, string>> = {
  CoolingTowerIsometric: './graphics/Chillers/cooling_tower_isometric.svg',
  AbsorptionChillerIsometric: './graphics/Chillers/absorption-chiller.svg',
  WaterReservoirAB: './icons/water_reservoir.svg',
  WaterTankPIDFull: './icons/water_reservoir.svg',
  DrainagePIDFull: './icons/water_reservoir.svg',
  FireWaterTankLP: './icons/fire_water_tank.svg',
  SepticTankLP: './icons/septic_tank.svg',
  BoosterPumpDetailed: './graphics/webp/booster_pump_3d.webp',
};

/** The picture of a palette item's type, relative to the entry page, or null. */
export function paletteIconOf(type: string): string | null {
  return BY_TYPE[type] ?? (PICTOGRAMS.has(type) ? `./icons/${type}.svg` : null);
}

/** Pictograms draw in the text colour of the palette; the other pictures keep their own colours. */
export function isPictogram(src: string): boolean {
  return src.startsWith('./icons/') && src.endsWith('.svg');
}
