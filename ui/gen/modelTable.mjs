// The model library's table: identifier, Korean name and category of each
// of the 147 models in manifest order, the aliases, and the parts that move
// or change (the nodes the manifest's roles name).

const CATEGORIES = {
  pump: 'CentrifugalPump 원심펌프|Pump 펌프|MultistagePump 다단펌프|BoosterPump 부스터펌프|BoosterPumpDetailed 부스터펌프 상세|DrainPump 배수펌프|PumpSub 수중펌프|WellPump 심정펌프|InlinePump2D 인라인펌프|CircPump 인라인 순환펌프|SumpPump 집수정펌프 (듀얼)',
  tank: 'WaterTank 저수조|WaterTank3D 저수조 상세|WaterReservoirAB 생활용수 저수조|Tank 원통탱크|HighTank 고가수조|FireTank 소화수조|FireTank3D 소화수조 상세|SepticTank3D 정화조 상세|DrainagePit 집수정|SumpTank3DStandalone 집수정 상세|SewagePackage 오수패키지',
  heat: 'Boiler 보일러|Hex 열교환기|HeatExchangerLP 열교환기 (상세)|PipeHeatingCoil 배관 히팅코일|HotWaterCoil2D 온수코일|ChilledWaterCoil2D 냉수코일|coil_steam 스팀코일',
  chiller: 'Chiller 터보냉동기|AbsorptionChiller 흡수식냉동기|CoolingTower 냉각탑',
  fan: 'Fan 축류팬|ExhaustFan 급배기팬|SiroccoFan 시로코팬|CentrifugalFan2D 원심팬|DirectCoupledFan2D 직결 원심팬|InductionFan 유인송풍기|Blower 터보블로워|RoofFan 루프팬|VentSupplyFan 주차장급기팬|VentExhaustFan 주차장배기팬',
  hvac: 'Damper2D 댐퍼|FireDamper 방화댐퍼|CircularFireDamper 원형방화댐퍼|Filter2D 필터|VAVBox2D 가변풍량유닛|Humidifier2D 가습기|Casing2D 케이싱|Casing2DDark 케이싱 (어두운)',
  valve: 'Valve 밸브|valve_ball 볼밸브|valve_globe 글로브밸브|check_valve 체크밸브|valve_control 제어밸브|TCV 온도조절밸브|Valve3Way 3방밸브',
  sensor: 'Sensor 온도센서|TemperatureSensor 온도센서 상세|DuctTempSensor 덕트온도센서|DPSensor2D 차압센서|HeatDetector 열감지기|fire_detector_normal 화재감지기 (정상)|fire_detector_alarm 화재감지기 (경보)|pressure_gauge 압력계',
  flow: 'Flow 유량계|ElectroMagFlow 전자유량계|VortexFlow 와류유량계|TurbineFlow 터빈유량계|UltrasonicFlow 초음파유량계|CoriolisFlow 코리올리유량계|PaddleFlow 패들유량계',
  motor: 'InductionMotor 유도전동기|ServoMotor 서보모터|GearMotor 기어모터|StepMotor 스테핑모터|DCMotor DC모터|BrakeMotor 브레이크모터|InverterMotor 인버터모터',
  panel: 'MainPLC PLC|MainDDC DDC|Inverter 인버터|ControlPanel 제어반',
  power: 'PowerTransformer 변압기|PowerVCB VCB 진공차단기|PowerACB ACB 기중차단기|PowerLBS LBS 부하개폐기|PowerFeederVCB 피더 차단기|PowerBusbar 모선|PowerStatusLamp 전력 상태램프',
  pipe: 'PipeH 수평 배관|PipeV 수직 배관|PipeElbowBL 엘보 (좌하)|PipeElbowBR 엘보 (우하)|PipeElbowTR 엘보 (우상)|PipeElbowTL 엘보 (좌상)|PipeTeeDown 티 (하향)|PipeTeeLeft 티 (좌향)|PipeTeeUp 티 (상향)|PipeTeeRight 티 (우향)|PipeCross 크로스|PipeReducer 레듀서|PipeBridge 브릿지|coupling 커플링|union 유니온|flange_blind 블라인드 플랜지|flange_slip_on 슬립온 플랜지|flange_weld_neck 웰드넥 플랜지',
  building: 'Building3DBlue 3D 빌딩 (파란)|Building3DPurple 3D 빌딩 (보라)|Building3DGreen 3D 빌딩 (초록)|Building3DRed 3D 빌딩 (빨간)|Building3DOrange 3D 빌딩 (주황)|Building3DYellow 3D 빌딩 (노란)|Building3DCyan 3D 빌딩 (청록)|Building3DGray 3D 빌딩 (회색)|OfficeBuilding 오피스빌딩|Apartment 아파트|House 주택|FactoryBuilding 공장|School 학교/관공서|Warehouse 창고|Hospital 병원|Supermarket 마트/슈퍼|DataCenter 데이터센터|ChemicalPlant 화학공장|PowerStation 발전소|DistrictHeating 지역난방',
  lamp: 'LampDome 돔 램프|LampFlat 원형 램프|LampLED LED 램프|LampPanel 사각 램프|RedLamp 색상 램프|GreenLamp 녹색 램프|BlueLamp 청색 램프|YellowLamp 황색 램프|OrangeLamp 주황색 램프|CyanLamp 시안 램프|WhiteLamp 백색 램프',
  switch: 'Button3D 입체 버튼|ToggleSwitch 토글스위치|SelectorSwitch 선택 스위치|PushButtonGreen 녹색 버튼|PushButtonRed 적색 버튼|EmergencyStop 비상정지|RockerSwitch 로커 스위치|SlideSwitch 슬라이드 스위치',
};

/** [id, name, category] in manifest order. */
export const MODELS = Object.entries(CATEGORIES).flatMap(([category, list]) =>
  list.split('|').map((row) => {
    const i = row.indexOf(' ');
    return [row.slice(0, i), row.slice(i + 1), category];
  }),
);

export const ALIASES = {
  DrainPumpAnimated: 'glb/DrainPump.glb', FireWaterTankLP: 'glb/FireTank3D.glb', SepticTankLP: 'glb/SepticTank3D.glb', gate_valve: 'glb/Valve.glb',
  valve_01: 'glb/Valve.glb', '2WayValve': 'glb/Valve.glb', '3WayValve': 'glb/Valve3Way.glb', temperature_control_valve_01: 'glb/TCV.glb',
  damper: 'glb/Damper2D.glb', coil_hot: 'glb/HotWaterCoil2D.glb', coil_chilled: 'glb/ChilledWaterCoil2D.glb', CoolingTower2D: 'glb/CoolingTower.glb',
  AbsorptionChiller2D: 'glb/AbsorptionChiller.glb', fan_supply: 'glb/VentSupplyFan.glb', fan_return: 'glb/VentExhaustFan.glb',
  booster_pump_3d: 'glb/BoosterPumpDetailed.glb', booster_pump_run_3d: 'glb/BoosterPumpDetailed.glb', hex_pump: 'glb/CentrifugalPump.glb',
  hex_pump_run: 'glb/CentrifugalPump.glb', heating_coil_on: 'glb/HotWaterCoil2D.glb', heating_coil_off: 'glb/HotWaterCoil2D.glb',
  water_tank_3d: 'glb/WaterTank3D.glb', fire_tank_3d: 'glb/FireTank3D.glb', septic_tank_3d: 'glb/SepticTank3D.glb',
};

export const ROLE_TEXT = {
  rotor: 'Animation Run, one full turn.',
  fan: 'Animation Run, one full turn.',
  blades: 'Animation Open, 90 degrees from the closed pose.',
  water: 'Origin is the bottom. Scale Z of 1 is full.',
  status_lamp: 'Emission material. Strength 0 is off.',
  needle: 'Gauge needle. Rotate it for a reading.',
};

export const SKIPPED = ['문자, 차트, 표, 태그값, 화살표, 선, 도형 같은 화면 요소', '경보 버튼, 기동/정지, 자동/수동 같은 글자 버튼', '기류 화살표, 종합 화면용 표와 시계, 제목'];

const MOTORS = ['InductionMotor', 'ServoMotor', 'GearMotor', 'StepMotor', 'DCMotor', 'BrakeMotor', 'InverterMotor'];

/** The moving and changing parts of each model: units (pump sets), lamps, water levels and so on. */
export function partsOf(id) {
  const p = { units: 0, lamps: 0, fan: null, blades: null, water: [], needle: false };
  if (['CentrifugalPump', 'Pump', 'MultistagePump', 'WellPump', 'InlinePump2D', 'CircPump', ...MOTORS].includes(id)) Object.assign(p, { units: 1, lamps: 1, rotorName: 'Rotor' });
  if (['DrainPump', 'PumpSub', 'TurbineFlow'].includes(id)) Object.assign(p, { units: 1, rotorName: 'Rotor' });
  if (['BoosterPump', 'SumpPump'].includes(id)) Object.assign(p, { units: 2, lamps: 2, groups: ['Pump1', 'Pump2'] });
  if (id === 'BoosterPumpDetailed') Object.assign(p, { units: 3, lamps: 4, groups: ['P1', 'P2', 'P3'] });
  if (['SumpTank3DStandalone', 'SewagePackage'].includes(id)) Object.assign(p, { units: 2, lamps: 2, groups: ['Pump1', 'Pump2'], water: [['Water', 0.62]] });
  if (id === 'AbsorptionChiller') Object.assign(p, { units: 1, lamps: 1, groups: ['Pump'] });
  if (id === 'CoolingTower') Object.assign(p, { fan: 'Fan', water: [['Water', 0.62]] });
  if (id === 'Fan') p.fan = 'Fan.001';
  if (['ExhaustFan', 'InductionFan', 'Blower', 'RoofFan', 'VentSupplyFan', 'VentExhaustFan'].includes(id)) p.fan = 'Fan';
  if (['SiroccoFan', 'CentrifugalFan2D', 'DirectCoupledFan2D'].includes(id)) Object.assign(p, { fan: 'Fan', lamps: 1 });
  if (['Damper2D', 'FireDamper', 'CircularFireDamper', 'VAVBox2D', 'PowerLBS'].includes(id)) p.blades = 'Blades';
  if (['Valve', 'valve_ball', 'valve_globe'].includes(id)) p.blades = 'Handle';
  if (['WaterTank', 'WaterTank3D', 'FireTank3D'].includes(id)) p.water = [['Water1', 0.62]];
  if (['Tank', 'HighTank', 'FireTank', 'DrainagePit'].includes(id)) p.water = [['Water', 0.62]];
  if (id === 'WaterReservoirAB') p.water = [['Water1', 0.62], ['Water2', 0.62]];
  if (id === 'SepticTank3D') p.water = [['Water1', 0.5], ['Water2', 0.6], ['Water3', 0.7]];
  if (['Boiler', 'Chiller', 'Humidifier2D', 'valve_control', 'TCV', 'MainPLC', 'Inverter', 'PowerVCB', 'PowerACB', 'PowerFeederVCB'].includes(id)) p.lamps = 1;
  if (['DPSensor2D', 'pressure_gauge'].includes(id)) p.needle = true;
  return p;
}

/** Lamps that glow as stored (emissive strength above 1), and the other glowing parts. */
export const GLOWING = new Set(['LampDome', 'LampFlat', 'LampLED', 'LampPanel', 'RedLamp', 'GreenLamp', 'BlueLamp', 'YellowLamp', 'OrangeLamp', 'CyanLamp']);

/** Which models each preview picture shows. */
export const HEROES = ['Boiler', 'BoosterPumpDetailed', 'CentrifugalPump', 'Chiller', 'CoolingTower', 'ElectroMagFlow', 'OfficeBuilding', 'PowerTransformer', 'SepticTank3D', 'SiroccoFan', 'Valve', 'WaterTank3D'];
