// Builds the page templates (/templates/<page kind>/<name>.sgx) as page
// documents made of the editor's component types: a title, the plant's
// equipment in a row with their pipes, each with a state lamp and a value
// box bound to tags under one prefix. Deterministic: same table, same bytes.
//   node gen/templates.mjs <out folder>

const DASHBOARDS = [
  ['대형마트_에너지감시', '대형마트', '_native_matrix'],
  ['병원_환경관제', '병원', '_native_cyber'],
  ['상업용빌딩_메인', '상업 빌딩', '_native_smart_building'],
  ['아파트_기계설비감시', '아파트 설비', '_native_smart_factory'],
  ['아파트메인', '아파트', '_native_apartment'],
  ['오피스텔_통합관제', '오피스텔', '_native_data_core'],
  ['주상복합_대시보드', '주상복합', '_native_tactical_console'],
  ['호텔_통합설비감시', '호텔', '_native_dystopia_city'],
];

// File name, shown name (when it differs), tag prefix, equipment (type, label), one of them per unit.
const PLANT = {
  'mechanic-page': [
    ['공조기', null, 'AHU', [['Damper2D', '외기댐퍼'], ['Filter2D', '필터'], ['ChilledWaterCoil2D', '냉수코일'], ['HotWaterCoil2D', '온수코일'], ['Humidifier2D', '가습기'], ['CentrifugalFan2D', '급기팬']]],
    ['급기&배기', null, 'VENT', [['VentSupplyFan', '급기팬'], ['VentExhaustFan', '배기팬'], ['FireDamper', '방화댐퍼']]],
    ['급수설비(부스터펌프)', null, 'WS', [['WaterTank', '저수조'], ['BoosterPumpDetailed', '부스터펌프'], ['HighTank', '고가수조']]],
    ['급탕', null, 'HW', [['Hex', '열교환기'], ['CircPump', '급탕순환펌프'], ['Tank', '저탕조']]],
    ['급탕가열기', null, 'HWH', [['HeatExchangerLP', '가열기'], ['TCV', '온도조절밸브'], ['CircPump', '순환펌프']]],
    ['난방급탕', '난방/급탕', 'HTG', [['Boiler', '보일러'], ['Hex', '열교환기'], ['Pump', '난방펌프'], ['CircPump', '급탕펌프']]],
    ['냉난방 공조 시스템', null, 'HVAC', [['Chiller', '냉동기'], ['Boiler', '보일러'], ['AHU', '공조기'], ['FCU', '팬코일']]],
    ['냉동기냉각탑', '냉동기/냉각탑', 'CH', [['Chiller', '냉동기'], ['CoolingTower', '냉각탑'], ['Pump', '냉각수펌프'], ['Pump', '냉수펌프']]],
    ['냉온수 순환펌프', null, 'CHW', [['Pump', '냉수펌프'], ['Pump', '온수펌프'], ['Valve', '바이패스밸브']]],
    ['단일급탕', '급탕설비', 'DHW', [['Boiler', '급탕보일러'], ['Tank', '저탕조'], ['CircPump', '순환펌프']]],
    ['단일난방', '난방설비', 'DH', [['Boiler', '난방보일러'], ['Pump', '난방펌프'], ['Valve', '공급밸브']]],
    ['방재 감시', null, 'FIRE', [['HeatDetector', '열감지기'], ['FireDamper', '방화댐퍼'], ['FireTank', '소화수조']]],
    ['배수펌프', null, 'DP', [['DrainagePit', '집수정'], ['DrainPump', '배수펌프1'], ['DrainPump', '배수펌프2']]],
    ['변풍량(VAV)', null, 'VAV', [['VAVBox2D', 'VAV1'], ['VAVBox2D', 'VAV2'], ['VAVBox2D', 'VAV3'], ['DPSensor2D', '차압센서']]],
    ['빙축열 시스템', null, 'ICE', [['Chiller', '브라인냉동기'], ['Tank', '빙축조'], ['Hex', '열교환기'], ['Pump', '브라인펌프']]],
    ['소화설비', null, 'FS', [['FireTank', '소화수조'], ['MultistagePump', '소화펌프'], ['Valve', '알람밸브']]],
    ['수조설비', null, 'TANK', [['WaterReservoirAB', '생활용수'], ['FireTank', '소화수조'], ['HighTank', '고가수조']]],
    ['스팀보일러', null, 'STM', [['Boiler', '스팀보일러'], ['Pump', '급수펌프'], ['Tank', '응축수탱크']]],
    ['승강기 감시', null, 'ELV', [['Lamp', '1호기'], ['Lamp', '2호기'], ['Lamp', '3호기']]],
    ['시스템에어컨(EHP)', null, 'EHP', [['EHP', '실외기1'], ['EHP', '실외기2'], ['FCU', '실내기']]],
    ['실내환경 감시', null, 'IAQ', [['AirSensor', '거실'], ['AirSensor', '회의실'], ['Thermometer', '외기']]],
    ['오수정화설비', null, 'SEW', [['SepticTank3D', '정화조'], ['SewagePackage', '오수패키지'], ['Blower', '송풍기']]],
    ['온수보일러', null, 'HWB', [['Boiler', '온수보일러1'], ['Boiler', '온수보일러2'], ['Pump', '온수펌프']]],
    ['외조기', null, 'OAC', [['Damper2D', '외기댐퍼'], ['Filter2D', '필터'], ['HotWaterCoil2D', '예열코일'], ['DirectCoupledFan2D', '급기팬']]],
    ['우수·중수설비', null, 'RW', [['Tank', '우수조'], ['Tank', '중수조'], ['Pump', '이송펌프']]],
    ['전열교환기', null, 'ERV', [['Casing2D', '전열소자'], ['CentrifugalFan2D', '급기팬'], ['CentrifugalFan2D', '배기팬']]],
    ['제연설비', null, 'SMK', [['VentSupplyFan', '급기가압팬'], ['VentExhaustFan', '배연팬'], ['FireDamper', '제연댐퍼']]],
    ['주차장 환기', null, 'PRK', [['VentSupplyFan', '급기팬'], ['VentExhaustFan', '배기팬'], ['VentInductionFan', '유인팬']]],
    ['지열 히트펌프', null, 'GHP', [['HeatExchangerLP', '지중열교환기'], ['Chiller', '히트펌프'], ['Pump', '순환펌프']]],
    ['팬코일유닛', null, 'FCU', [['FCU', 'FCU1'], ['FCU', 'FCU2'], ['FCU', 'FCU3'], ['FCU', 'FCU4']]],
    ['항온항습기', null, 'CRAC', [['Humidifier2D', '가습기'], ['ChilledWaterCoil2D', '냉각코일'], ['CentrifugalFan2D', '송풍기']]],
    ['흡수식 냉온수기', null, 'ABS', [['AbsorptionChiller', '냉온수기'], ['CoolingTower', '냉각탑'], ['Pump', '냉온수펌프']]],
  ],
  'electric-page': [
    ['22.9kV 수변전설비', null, 'HV', [['PowerLBS', 'LBS'], ['PowerVCB', 'VCB'], ['PowerTransformer', 'TR1'], ['PowerACB', 'ACB']]],
    ['3.3kV_옥내배전반', '3.3kV 옥내배전반 단선결선도', 'MV', [['PowerVCB', '인입'], ['PowerBusbar', '모선'], ['PowerFeederVCB', '피더1'], ['PowerFeederVCB', '피더2']]],
    ['UPS·축전지', null, 'UPS', [['Inverter', 'UPS'], ['PowerStatusLamp', '축전지'], ['PowerACB', '출력차단기']]],
    ['비상발전기', null, 'GEN', [['Generator', '발전기'], ['PowerACB', 'ATS'], ['PowerStatusLamp', '운전']]],
    ['저압 배전반', null, 'LV', [['PowerACB', '주차단기'], ['PowerBusbar', '모선'], ['PowerFeederVCB', '분기1'], ['PowerFeederVCB', '분기2']]],
    ['태양광 발전', null, 'PV', [['Inverter', '인버터1'], ['Inverter', '인버터2'], ['PowerTransformer', '연계TR']]],
  ],
  'lighting-page': [
    ['스마트_조명제어', '스마트 조명제어', 'LT', [['LampPanel', '1층'], ['LampPanel', '2층'], ['LampPanel', '3층'], ['Switch', '일괄']]],
    ['조명제어시스템_VUVER', null, 'LC', [['LampLED', '회로1'], ['LampLED', '회로2'], ['LampLED', '회로3'], ['ToggleSwitch', '전체']]],
  ],
  'energy-page': [['에너지 모니터링', null, 'EMS', [['GaugeCard', '전력'], ['GaugeCard', '가스'], ['GaugeCard', '수도'], ['RealtimeGraph', '추이']]]],
};

/** Stable short ids: the template's index and the component's. */
const cid = (t, i, kind) => `${kind}_${t}_${i}`;

function plantPage(index, name, prefix, units) {
  const comps = [{ id: cid(index, 0, 'title'), type: 'PageTitle', x: 40, y: 24, width: 800, height: 60, text: name, label: name, style: { fontSize: 32, textColor: '#38bdf8' } }];
  const per = Math.min(units.length, 4);
  const gap = 1760 / per;
  units.forEach(([type, label], i) => {
    const col = i % per;
    const row = Math.floor(i / per);
    const x = Math.round(80 + col * gap + (gap - 240) / 2);
    const y = 220 + row * 420;
    const tag = `${prefix}.U${i + 1}`;
    comps.push({ id: cid(index, i + 1, 'eq'), type, x, y, width: 240, height: 200, label, showLabel: true, tags: { sts: `${tag}_STS`, val: `${tag}_VAL` } });
    comps.push({ id: cid(index, i + 1, 'lamp'), type: 'Lamp', x: x + 90, y: y + 220, width: 60, height: 60, label: `${label} 상태`, tags: { sts: `${tag}_STS` }, style: { lampShape: 'dome' } });
    comps.push({ id: cid(index, i + 1, 'val'), type: 'ValueBox', x: x + 40, y: y + 300, width: 160, height: 50, label: `${label} 값`, tags: { val: `${tag}_VAL` }, style: { unit: '', decimals: 1 } });
    if (col > 0) comps.push({ id: cid(index, i + 1, 'pipe'), type: 'PipeH', x: Math.round(x - gap + 240), y: y + 90, width: Math.round(gap - 240), height: 20, label: `배관${i}` });
  });
  return comps;
}

function document(name, components, { type = true, canvasSettings = false } = {}) {
  const d = { version: '1.0', ...(type ? { type: 'scada_template' } : {}), name, components };
  if (canvasSettings) d.canvasSettings = { basePrefix: '', prefixOptions: '', fixedPrefix: '', width: 1920, height: 1080 };
  return d;
}

/** Every template: path under the asset root -> text. */
export function templateFiles() {
  const out = new Map();
  for (const [file, name, type] of DASHBOARDS)
    out.set(`templates/main-page/${file}.sgx`, JSON.stringify(document(name, [{ id: `${type}_main`, type, x: 0, y: 0, width: 1920, height: 1080, options: {} }], { type: false }), null, 2));
  const nav = ['기계설비', '전력제어', '에너지관리'].map((label, i) => ({ id: `nav_${i + 1}`, type: 'PageSelectButton', x: 360 + i * 420, y: 480, width: 360, height: 120, label, text: label }));
  out.set('templates/main-page/종합화면.sgx', JSON.stringify(document('종합 현황', [{ id: 'title_main', type: 'PageTitle', x: 40, y: 24, width: 900, height: 70, text: '종합 현황', label: '종합 현황', style: { fontSize: 40 } }, ...nav]), null, 2));
  let n = 0;
  for (const [folder, list] of Object.entries(PLANT))
    for (const [file, shown, prefix, units] of list) {
      n++;
      const name = shown ?? file;
      // The first 25 plant pages carry canvas settings; the electrical pages are written with CRLF line ends.
      let text = JSON.stringify(document(name, plantPage(n, name, prefix, units), { canvasSettings: n <= 25 }), null, 2);
      if (folder === 'electric-page') text = text.replace(/\n/g, '\r\n');
      out.set(`templates/${folder}/${file}.sgx`, text);
    }
  return out;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { mkdirSync, writeFileSync } = await import('node:fs');
  const { dirname, join } = await import('node:path');
  const root = process.argv[2];
  for (const [path, text] of templateFiles()) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
}
