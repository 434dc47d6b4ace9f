// Draws the equipment graphics (/graphics) and the pictograms (/icons) as
// plain SVG from a few generic shapes chosen by each file's name. Pure and
// deterministic: the same names give the same bytes.
//   node gen/graphics.mjs <out folder>   writes graphics/ and icons/ there

const GRAPHICS = {
  Boilers: ['boiler_01'],
  Chillers: ['absorption-chiller', 'centrifugal-chiller', 'cooling_tower_isometric', 'freezer', '터보 냉동기_widget', '흡수식 냉동기r_2d'],
  Controllers: ['plc_lowpoly'],
  HVAC: ['AlarmButton', 'AnalogValueDisplay', 'AutoManualButton', 'Casing2D', 'CentrifugalFan2D', 'ChilledWaterCoil2D', 'Damper2D', 'Filter2D', 'HeatDetector', 'HotWaterCoil2D', 'Humidifier2D', 'LightPanelBadge', 'OpClButton', 'SeasonToggleButton', 'StartStopButton', 'TemperatureSensor', 'airflow_cooling', 'airflow_heating', 'coil_chilled', 'coil_hot', 'coil_steam', 'damper', 'fan_return', 'fan_supply'],
  Others: ['airflow_cooling', 'airflow_heating'],
  Pipes: ['coupling', 'flange_blind', 'flange_slip_on', 'flange_weld_neck', 'union'],
  Pumps: ['booster_pump_01', 'submersible_drainage_pump_01', 'submersible_pump_01', 'sump_pump_dual_01'],
  Sensors: ['duct_temperature_sensor_01', 'fire_detector_alarm', 'fire_detector_normal', 'flow_meter_01', 'pressure_gauge', 'temperature_sensor_01'],
  Tanks: ['advanced-tank', 'cylindrical_tank_01', 'elevated_tank_01', 'fire_water_tank_01', 'rectangular_tank_01'],
  Valves: ['advanced-damper', 'check_valve', 'damper', 'gate_valve', 'temperature_control_valve_01', 'valve_01', 'valve_ball', 'valve_control', 'valve_globe'],
};

export const ICONS = ['Apartment', 'Arc', 'Arrow', 'AzbilDDC', 'AzbilPLC', 'Blower', 'BlueLamp', 'Boiler', 'BoosterPump', 'BrakeMotor', 'ChemicalPlant', 'Chord', 'CimonDDC', 'CimonPLC', 'CircPump', 'CircularFireDamper', 'CoriolisFlow', 'CyanLamp', 'DCMotor', 'DataCenter', 'DrainPump', 'DuctTempSensor', 'ElectroMagFlow', 'EmergencyStop', 'ExhaustFan', 'FactoryBuilding', 'Fan', 'FireDamper', 'FireTank', 'Flow', 'GearMotor', 'GreenLamp', 'Hex', 'HighTank', 'HoneywellDDC', 'HoneywellPLC', 'Hospital', 'House', 'InductionFan', 'InductionMotor', 'InverterMotor', 'JohnsonDDC', 'JohnsonPLC', 'Line', 'MitsubishiDDC', 'MitsubishiPLC', 'OfficeBuilding', 'OrangeLamp', 'PaddleFlow', 'Pie', 'PipeCross', 'PipeElbowBL', 'PipeElbowBR', 'PipeElbowTL', 'PipeElbowTR', 'PipeH', 'PipeReducer', 'PipeTeeDown', 'PipeTeeLeft', 'PipeTeeRight', 'PipeTeeUp', 'PipeV', 'Polygon', 'Polyline', 'PowerStation', 'Pump', 'PumpSub', 'PushButtonGreen', 'PushButtonRed', 'RedLamp', 'RockerSwitch', 'RoofFan', 'RoundRect', 'SchneiderDDC', 'SchneiderPLC', 'School', 'SelectorSwitch', 'ServoMotor', 'ShapeEllipse', 'ShinaDDC', 'ShinaPLC', 'SiemensDDC', 'SiemensPLC', 'SiroccoFan', 'SlideSwitch', 'StepMotor', 'SumpPump', 'Supermarket', 'SwitchLamp', 'TCV', 'Tank', 'Title', 'ToggleSwitch', 'TurbineFlow', 'UltrasonicFlow', 'Valve', 'VortexFlow', 'Warehouse', 'WaterTank', 'WellPump', 'WhiteLamp', 'YellowLamp', 'fire_water_tank', 'septic_tank', 'water_reservoir'];

const SMALL_ICONS = new Set(['Arc', 'Arrow', 'Chord', 'Line', 'Pie', 'Polygon', 'Polyline', 'RoundRect', 'ShapeEllipse', 'Title', 'PipeReducer']);
const LARGE_ICONS = new Set(['fire_water_tank', 'septic_tank', 'water_reservoir']);

const f = (n) => (Math.round(n * 100) / 100).toString();

/** Lines from radius r0 to r1 around (cx, cy) every `step` degrees over a half turn (r0 < 0: through the centre) or a full one: a snowflake, a sun's rays. */
function spokes(cx, cy, r0, r1, step) {
  const out = [];
  for (let a = 0; a < (r0 < 0 ? 180 : 360); a += step) {
    const c = Math.cos((a * Math.PI) / 180), s = Math.sin((a * Math.PI) / 180);
    out.push(`<line x1="${f(cx + r0 * c)}" y1="${f(cy + r0 * s)}" x2="${f(cx + r1 * c)}" y2="${f(cy + r1 * s)}"/>`);
  }
  return out.join('');
}

/** Which generic drawing a name gets. */
export function kindOf(name) {
  const n = name.toLowerCase();
  const rules = [
    [/airflow/, 'airflow'], [/button|toggle|badge|emergency|switch/, 'button'], [/display/, 'display'],
    [/plc|ddc|controller/, 'controller'], [/boiler/, 'boiler'], [/tower/, 'tower'], [/chiller|freezer|냉동기/, 'chiller'],
    [/damper/, 'damper'], [/coil|hex/, 'coil'], [/filter/, 'filter'], [/humidifier/, 'humidifier'], [/casing/, 'casing'],
    [/fan|blower/, 'fan'], [/pump/, 'pump'], [/flow/, 'meter'], [/gauge/, 'gauge'], [/detector/, 'detector'],
    [/sensor/, 'sensor'], [/valve|tcv/, 'valve'], [/flange|coupling|union/, 'fitting'], [/tank|reservoir/, 'tank'],
    [/motor/, 'motor'], [/lamp/, 'lamp'], [/pipe/, 'pipe'], [/apartment|building|house|school|hospital|warehouse|supermarket|plant|station|datacenter/, 'building'],
  ];
  return rules.find(([re]) => re.test(n))?.[1] ?? 'shape';
}

// A hue per name, so drawings of one kind still differ.
function hueOf(name) {
  let h = 7;
  for (const ch of name) h = (h * 33 + ch.codePointAt(0)) % 360;
  return h;
}

/** The body of a 200 x 200 drawing of one kind; `id` prefixes gradient ids. */
function drawing(kind, name, id) {
  const hue = hueOf(name);
  const metal = `url(#${id}-metal)`;
  const accent = `hsl(${hue} 60% 48%)`;
  const run = /alarm|hot|heating|run|red/.test(name) ? '#ef4444' : /cool|chilled|green/.test(name) ? '#22c55e' : '#38bdf8';
  const defs = `<defs><linearGradient id="${id}-metal" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#e2e8f0"/><stop offset="0.5" stop-color="#94a3b8"/><stop offset="1" stop-color="#475569"/></linearGradient><radialGradient id="${id}-glow"><stop offset="0" stop-color="${run}" stop-opacity="0.9"/><stop offset="1" stop-color="${run}" stop-opacity="0"/></radialGradient></defs>`;
  const stroke = 'stroke="#1e293b" stroke-width="3"';
  const pipe = (x1, y1, x2, y2) => `<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}" stroke="#64748b" stroke-width="14" stroke-linecap="butt"/>`;
  let body;
  switch (kind) {
    case 'pump': {
      const two = /dual|booster/.test(name);
      const one = (cx) => `${pipe(cx - 60, 120, cx - 25, 120)}<circle cx="${cx}" cy="120" r="34" fill="${metal}" ${stroke}/><circle cx="${cx}" cy="120" r="12" fill="${accent}"/><rect x="${cx - 14}" y="40" width="28" height="46" rx="4" fill="${accent}" ${stroke}/>`;
      body = two ? one(60) + one(140) : one(100) + pipe(134, 120, 180, 120);
      if (/submersible|sump/.test(name)) body += `<path d="M10 170 H190" stroke="${run}" stroke-width="4" stroke-dasharray="10 6"/>`;
      break;
    }
    case 'tank': {
      const tall = /elevated|cylindrical|advanced/.test(name);
      const x = tall ? 55 : 30, w = tall ? 90 : 140;
      body = `<rect x="${x}" y="30" width="${w}" height="140" rx="${tall ? 20 : 6}" fill="${metal}" ${stroke}/><rect x="${x + 6}" y="95" width="${w - 12}" height="69" rx="4" fill="${accent}" opacity="0.75"/><line x1="${x}" y1="95" x2="${x + w}" y2="95" stroke="#f8fafc" stroke-width="2"/>`;
      if (/elevated/.test(name)) body += `<path d="M70 170 L60 196 M130 170 L140 196" ${stroke}/>`;
      if (/fire/.test(name)) body += `<circle cx="100" cy="60" r="12" fill="#ef4444"/>`;
      break;
    }
    case 'valve':
      body = `${pipe(10, 110, 60, 110)}${pipe(140, 110, 190, 110)}<path d="M60 80 L100 110 L60 140 Z M140 80 L100 110 L140 140 Z" fill="${metal}" ${stroke}/><line x1="100" y1="110" x2="100" y2="60" ${stroke}/>`;
      if (/control|temperature/.test(name)) body += `<path d="M70 60 A30 30 0 0 1 130 60 Z" fill="${accent}" ${stroke}/>`;
      else if (/check/.test(name)) body += `<path d="M85 95 L115 110 L85 125" fill="none" stroke="${accent}" stroke-width="5"/>`;
      else if (/ball/.test(name)) body += `<circle cx="100" cy="110" r="14" fill="${accent}"/><rect x="94" y="45" width="50" height="12" rx="4" fill="${accent}" ${stroke}/>`;
      else body += `<rect x="75" y="46" width="50" height="12" rx="6" fill="${accent}" ${stroke}/>`;
      break;
    case 'damper':
      body = `<rect x="25" y="40" width="150" height="120" fill="none" ${stroke}/>` + [0, 1, 2, 3].map((i) => `<line x1="40" y1="${f(58 + i * 28)}" x2="160" y2="${f(48 + i * 28)}" stroke="${accent}" stroke-width="8" stroke-linecap="round"/>`).join('');
      if (/advanced/.test(name)) body += `<rect x="160" y="20" width="30" height="30" fill="${metal}" ${stroke}/>`;
      break;
    case 'fan':
    case 'tower': {
      const blades = [0, 72, 144, 216, 288].map((a) => `<path d="M100 100 Q${f(100 + 45 * Math.cos(((a + 30) * Math.PI) / 180))} ${f(100 + 45 * Math.sin(((a + 30) * Math.PI) / 180))} ${f(100 + 55 * Math.cos((a * Math.PI) / 180))} ${f(100 + 55 * Math.sin((a * Math.PI) / 180))} Z" fill="${accent}"/>`).join('');
      body = kind === 'tower'
        ? `<path d="M40 60 L100 95 V185 L40 150 Z" fill="${metal}" ${stroke}/><path d="M100 95 L160 60 V150 L100 185 Z" fill="#94a3b8" ${stroke}/><path d="M40 60 L100 25 L160 60 L100 95 Z" fill="#cbd5e1" ${stroke}/>` +
          [0, 1, 2].map((i) => `<path d="M46 ${110 + i * 12} L94 ${138 + i * 12} M106 ${138 + i * 12} L154 ${110 + i * 12}" stroke="#334155" stroke-width="4"/>`).join('') +
          `<path d="M72 60 V42 A28 14 0 0 0 128 42 V60 A28 14 0 0 1 72 60 Z" fill="${metal}" ${stroke}/><ellipse cx="100" cy="42" rx="28" ry="14" fill="#1e293b" ${stroke}/><g transform="translate(100 42) scale(0.45 0.22) translate(-100 -100)">${blades}</g><path d="M40 150 L100 185 L160 150" fill="none" stroke="#38bdf8" stroke-width="4"/>`
        : `<circle cx="100" cy="100" r="68" fill="${metal}" ${stroke}/>${blades}<circle cx="100" cy="100" r="10" fill="#1e293b"/>`;
      if (/return|supply/.test(name)) body += `<path d="M150 170 H190 L178 160 M190 170 L178 180" fill="none" stroke="${run}" stroke-width="4"/>`;
      break;
    }
    case 'coil': {
      const medium = /hot|heating/i.test(name) ? '#ef4444' : /steam/i.test(name) ? '#f97316' : /chill|cool/i.test(name) ? '#38bdf8' : run;
      body = `<rect x="30" y="40" width="140" height="120" rx="4" fill="${metal}" ${stroke}/><path d="M45 60 ${[0, 1, 2, 3].map((i) => `H155 V${75 + i * 25} H45 V${87 + i * 25}`).join(' ')}" fill="none" stroke="${medium}" stroke-width="5"/>`;
      break;
    }
    case 'boiler':
      body = `<rect x="40" y="30" width="120" height="150" rx="14" fill="${metal}" ${stroke}/><rect x="60" y="110" width="80" height="50" rx="6" fill="#1e293b"/><path d="M80 155 Q90 120 100 140 Q110 115 120 155 Z" fill="#f97316"/><circle cx="140" cy="55" r="8" fill="${run}"/>`;
      break;
    case 'chiller': {
      // A horizontal shell from x0 to x1 around cy; `cap` draws its right end as seen at an angle.
      const shell = (x0, x1, cy, r, cap) => `<path d="M${x0} ${cy - r} H${x1} V${cy + r} H${x0} Z" fill="${metal}" ${stroke}/>` + (cap ? `<ellipse cx="${x1}" cy="${cy}" rx="${f(r * 0.45)}" ry="${r}" fill="#cbd5e1" ${stroke}/>` : `<path d="M${x0} ${cy - r} A${f(r * 0.45)} ${r} 0 0 0 ${x0} ${cy + r} M${x1} ${cy - r} A${f(r * 0.45)} ${r} 0 0 1 ${x1} ${cy + r}" fill="#cbd5e1" ${stroke}/>`);
      const screen = (x, y) => `<rect x="${x}" y="${y}" width="40" height="26" rx="3" fill="#0f172a" ${stroke}/><text x="${x + 20}" y="${y + 18}" font-family="sans-serif" font-size="13" fill="${run}" text-anchor="middle">7.0</text>`;
      if (/freezer/.test(name)) {
        const flake = spokes(100, 135, -22, 22, 60);
        body = `<rect x="45" y="22" width="110" height="156" rx="8" fill="${metal}" ${stroke}/><line x1="45" y1="80" x2="155" y2="80" ${stroke}/><rect x="136" y="38" width="8" height="28" rx="3" fill="#1e293b"/><rect x="136" y="92" width="8" height="40" rx="3" fill="#1e293b"/>${screen(62, 40).replace('7.0', '-18')}<g stroke="#38bdf8" stroke-width="5" stroke-linecap="round">${flake}</g><path d="M55 178 V190 M145 178 V190" ${stroke}/>`;
      } else if (/absorption|흡수식/.test(name)) {
        // Lower shell (evaporator and absorber), upper shell (generator and condenser), the high-temperature generator with its burner.
        const cap = !/2d/i.test(name);
        body = `<path d="M95 58 V66 M110 104 V112" stroke="#64748b" stroke-width="8"/>${shell(30, 160, 140, 28, cap)}${shell(50, 150, 84, 19, cap)}${shell(70, 120, 44, 13, cap)}<rect x="14" y="28" width="40" height="32" rx="4" fill="${accent}" ${stroke}/><path d="M26 56 Q30 40 34 48 Q38 36 42 56 Z" fill="#f97316"/><path d="M54 44 H70" stroke="#64748b" stroke-width="6"/><circle cx="60" cy="182" r="10" fill="${accent}" ${stroke}/><path d="M40 168 V190 M150 168 V190" ${stroke}/>`;
      } else {
        // Condenser over evaporator, the compressor's volute and motor on top.
        const widget = /widget/.test(name);
        const x1 = widget ? 140 : 175;
        body = `${shell(20, x1, 86, 20, false)}${shell(20, x1, 132, 20, false)}<circle cx="62" cy="44" r="22" fill="${accent}" ${stroke}/><circle cx="62" cy="44" r="8" fill="#1e293b"/><rect x="84" y="32" width="50" height="24" rx="4" fill="${metal}" ${stroke}/><path d="M8 86 H20 M8 132 H20" stroke="#64748b" stroke-width="8"/><path d="M40 152 V182 M${x1 - 20} 152 V182" ${stroke}/>` +
          (widget ? `<rect x="148" y="70" width="44" height="90" rx="4" fill="#334155" ${stroke}/>${screen(150, 78)}<circle cx="160" cy="124" r="6" fill="#22c55e"/><circle cx="180" cy="124" r="6" fill="#ef4444"/>` : '');
      }
      break;
    }
    case 'controller': {
      const plc = /plc/i.test(name);
      body = `<rect x="20" y="40" width="160" height="120" rx="8" fill="#334155" ${stroke}/><rect x="32" y="52" width="${plc ? 40 : 136}" height="${plc ? 96 : 30}" rx="3" fill="${accent}"/>` +
        (plc ? [0, 1, 2, 3, 4].map((i) => `<rect x="${82 + i * 19}" y="52" width="14" height="96" rx="2" fill="#64748b"/><circle cx="${89 + i * 19}" cy="62" r="3" fill="#22c55e"/>`).join('') : [0, 1, 2, 3, 4, 5, 6, 7].map((i) => `<circle cx="${44 + i * 16}" cy="120" r="5" fill="${i % 3 ? '#22c55e' : '#f59e0b'}"/>`).join('')) +
        `<text x="100" y="185" font-family="sans-serif" font-size="18" font-weight="bold" fill="#64748b" text-anchor="middle">${plc ? 'PLC' : 'DDC'}</text>`;
      break;
    }
    case 'sensor':
    case 'gauge':
    case 'meter':
      body = kind === 'meter'
        ? `${pipe(10, 130, 190, 130)}<rect x="60" y="100" width="80" height="60" rx="6" fill="${metal}" ${stroke}/><circle cx="100" cy="60" r="32" fill="#0f172a" ${stroke}/><text x="100" y="66" font-family="sans-serif" font-size="16" fill="${run}" text-anchor="middle">m³/h</text>`
        : kind === 'gauge'
          ? `<circle cx="100" cy="95" r="70" fill="#f8fafc" ${stroke}/><path d="M50 130 A60 60 0 1 1 150 130" fill="none" stroke="${accent}" stroke-width="6"/><line x1="100" y1="95" x2="140" y2="60" stroke="#dc2626" stroke-width="5" stroke-linecap="round"/><rect x="90" y="165" width="20" height="30" fill="${metal}" ${stroke}/>`
          : `<rect x="70" y="30" width="60" height="60" rx="8" fill="${metal}" ${stroke}/><rect x="94" y="90" width="12" height="90" fill="${accent}" ${stroke}/><circle cx="100" cy="60" r="14" fill="${run}"/>${/duct/.test(name) ? '<rect x="10" y="120" width="180" height="40" fill="none" stroke="#64748b" stroke-width="4" stroke-dasharray="8 4"/>' : ''}`;
      break;
    case 'detector':
      body = `<ellipse cx="100" cy="80" rx="70" ry="22" fill="#f8fafc" ${stroke}/><path d="M45 90 Q100 150 155 90" fill="#e2e8f0" ${stroke}/><circle cx="100" cy="112" r="12" fill="${/alarm/.test(name) ? '#ef4444' : '#22c55e'}"/>${/alarm/.test(name) ? `<circle cx="100" cy="112" r="40" fill="url(#${id}-glow)"/>` : ''}`;
      break;
    case 'fitting': {
      const bolts = (x) => `<rect x="${x - 3}" y="52" width="${22 + 6}" height="8" rx="2" fill="#475569"/><rect x="${x - 3}" y="140" width="${22 + 6}" height="8" rx="2" fill="#475569"/>`;
      const flange = (x) => `<rect x="${x}" y="45" width="22" height="110" rx="4" fill="${metal}" ${stroke}/>${bolts(x)}`;
      if (/coupling/.test(name)) body = `${pipe(10, 100, 190, 100)}<rect x="70" y="76" width="60" height="48" rx="6" fill="${metal}" ${stroke}/><path d="M84 76 V124 M116 76 V124" stroke="#475569" stroke-width="3"/>`;
      else if (/union/.test(name)) body = `${pipe(10, 100, 190, 100)}<rect x="64" y="80" width="20" height="40" rx="3" fill="${metal}" ${stroke}/><rect x="116" y="80" width="20" height="40" rx="3" fill="${metal}" ${stroke}/><path d="M86 66 H114 L124 100 L114 134 H86 L76 100 Z" fill="${accent}" ${stroke}/><path d="M80 100 H120" stroke="#1e293b" stroke-width="2"/>`;
      else if (/blind/.test(name)) body = `${pipe(10, 100, 100, 100)}<rect x="92" y="84" width="12" height="32" fill="${metal}" ${stroke}/>${flange(104)}${flange(126)}`;
      else if (/neck/.test(name)) body = `${pipe(10, 100, 190, 100)}<path d="M60 86 L88 74 V126 L60 114 Z M140 86 L112 74 V126 L140 114 Z" fill="${metal}" ${stroke}/>${flange(78)}${flange(100)}`;
      else body = `${pipe(10, 100, 190, 100)}<rect x="70" y="82" width="12" height="36" fill="${metal}" ${stroke}/><rect x="118" y="82" width="12" height="36" fill="${metal}" ${stroke}/>${flange(78)}${flange(100)}`;
      break;
    }
    case 'filter':
      body = `<rect x="40" y="30" width="120" height="140" fill="#f1f5f9" ${stroke}/><path d="M40 30 ${[0, 1, 2, 3, 4, 5].map((i) => `L${60 + i * 20} ${i % 2 ? 30 : 170}`).join(' ')}" fill="none" stroke="${accent}" stroke-width="3"/>`;
      break;
    case 'humidifier':
      body = `<rect x="40" y="60" width="120" height="110" rx="8" fill="${metal}" ${stroke}/>` + [0, 1, 2].map((i) => `<path d="M${70 + i * 30} 55 q-10 -15 0 -30 q10 -15 0 -25" fill="none" stroke="#38bdf8" stroke-width="4"/>`).join('');
      break;
    case 'casing':
      body = `<rect x="10" y="40" width="180" height="120" rx="4" fill="${/dark/.test(name) ? '#1e293b' : '#cbd5e1'}" ${stroke}/><line x1="70" y1="40" x2="70" y2="160" ${stroke}/><line x1="130" y1="40" x2="130" y2="160" ${stroke}/>`;
      break;
    case 'airflow':
      body = [0, 1, 2].map((i) => `<path d="M20 ${60 + i * 40} H160 L150 ${50 + i * 40} M160 ${60 + i * 40} L150 ${70 + i * 40}" fill="none" stroke="${/heating/.test(name) ? '#ef4444' : '#38bdf8'}" stroke-width="8" stroke-linecap="round"/>`).join('');
      break;
    case 'button': {
      const plate = `<rect x="20" y="60" width="160" height="80" rx="16" fill="#334155" ${stroke}/>`;
      const letter = (x, t, fill) => `<text x="${x}" y="109" font-family="sans-serif" font-size="26" font-weight="bold" fill="${fill}" text-anchor="middle">${t}</text>`;
      const halves = (left, right) => `${plate}<rect x="30" y="70" width="68" height="60" rx="10" fill="#22c55e"/><rect x="102" y="70" width="68" height="60" rx="10" fill="#475569"/>${letter(64, left, '#f8fafc')}${letter(136, right, '#cbd5e1')}`;
      if (/^alarm/i.test(name)) body = `${plate}<circle cx="60" cy="100" r="26" fill="#ef4444" ${stroke}/><path d="M48 108 V96 A12 12 0 0 1 72 96 V108 L76 112 H44 Z M56 115 A4 4 0 0 0 64 115" fill="#f8fafc"/><rect x="98" y="88" width="68" height="24" rx="4" fill="#f8fafc" opacity="0.85"/>`;
      else if (/automanual/i.test(name)) body = halves('A', 'M');
      else if (/opcl/i.test(name)) body = halves('OP', 'CL');
      else if (/startstop/i.test(name)) body = `${plate}<circle cx="65" cy="100" r="28" fill="#22c55e" ${stroke}/><path d="M65 86 V114" stroke="#f8fafc" stroke-width="6" stroke-linecap="round"/><circle cx="135" cy="100" r="28" fill="#ef4444" ${stroke}/><circle cx="135" cy="100" r="12" fill="none" stroke="#f8fafc" stroke-width="6"/>`;
      else if (/season/i.test(name)) {
        const rays = spokes(60, 100, 16, 24, 45);
        const flake = spokes(140, 100, -20, 20, 60);
        body = `${plate}<circle cx="60" cy="100" r="11" fill="#f59e0b"/><g stroke="#f59e0b" stroke-width="4" stroke-linecap="round">${rays}</g><line x1="100" y1="70" x2="100" y2="130" stroke="#64748b" stroke-width="3"/><g stroke="#38bdf8" stroke-width="4" stroke-linecap="round">${flake}</g>`;
      } else if (/light|badge/i.test(name)) body = `<rect x="30" y="40" width="140" height="120" rx="60" fill="#334155" ${stroke}/><circle cx="100" cy="100" r="40" fill="url(#${id}-glow)"/><path d="M100 66 A22 22 0 0 1 114 105 V116 H86 V105 A22 22 0 0 1 100 66 Z" fill="#fde047" ${stroke}/><path d="M88 124 H112 M92 132 H108" ${stroke}/>`;
      else body = `${plate}<circle cx="60" cy="100" r="22" fill="${run}"/><rect x="95" y="88" width="70" height="24" rx="4" fill="#f8fafc" opacity="0.85"/>`;
      break;
    }
    case 'display':
      body = `<rect x="20" y="60" width="160" height="80" rx="8" fill="#0f172a" ${stroke}/><text x="100" y="112" font-family="monospace" font-size="30" fill="${run}" text-anchor="middle">25.0</text>`;
      break;
    default:
      body = `<rect x="30" y="30" width="140" height="140" rx="12" fill="${metal}" ${stroke}/><circle cx="100" cy="100" r="30" fill="${accent}"/>`;
  }
  return defs + body;
}

/** One graphic: a self-contained SVG with a viewBox. */
export function graphicSvg(name) {
  const id = `g${hueOf(name)}${name.length}`;
  const size = /_01$|widget|2d|lowpoly/i.test(name) ? 'width="200" height="200"' : 'width="100%" height="100%"';
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200" ${size}>${drawing(kindOf(name), name, id)}</svg>\n`;
}

// The pictograms: line drawings on a small box.
function iconBody(name) {
  const c = 'fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"';
  const lamp = /Lamp$/.exec(name) && name !== 'SwitchLamp';
  if (lamp) {
    const colours = { Blue: '#3b82f6', Cyan: '#06b6d4', Green: '#22c55e', Orange: '#f97316', Red: '#ef4444', White: '#f8fafc', Yellow: '#eab308' };
    const col = colours[name.replace('Lamp', '')] ?? '#eab308';
    return `<circle cx="12" cy="11" r="6" fill="${col}" stroke="currentColor" stroke-width="1.4"/><path d="M9 18h6M10 21h4" ${c}/>`;
  }
  if (/(DDC|PLC)$/.test(name)) {
    // Per controller family a tint; the two PLC boxes of one shape and tint are the same picture.
    const family = name.replace(/(DDC|PLC)$/, '');
    const tint = { Azbil: '#0ea5e9', Cimon: '#14b8a6', Honeywell: '#ef4444', Johnson: '#22c55e', Mitsubishi: '#ef4444', Schneider: '#16a34a', Shina: '#a855f7', Siemens: '#0d9488' }[family] ?? '#64748b';
    return /PLC$/.test(name)
      ? `<rect x="3" y="5" width="18" height="14" rx="1.5" ${c}/><rect x="5" y="7" width="4" height="10" fill="${tint}"/><path d="M11 7v10M14 7v10M17 7v10" ${c}/>`
      : `<rect x="3" y="5" width="18" height="14" rx="1.5" ${c}/><rect x="5" y="7" width="14" height="4" fill="${tint}"/><circle cx="7" cy="15" r="1" fill="currentColor"/><circle cx="11" cy="15" r="1" fill="currentColor"/><circle cx="15" cy="15" r="1" fill="currentColor"/>`;
  }
  const shapes = {
    Arc: `<path d="M4 16a8 8 0 0 1 12-8" ${c}/>`, Chord: `<path d="M4 14a7 7 0 1 1 12 0z" ${c}/>`, Pie: `<path d="M10 10V3a7 7 0 1 1-7 7z" ${c}/>`,
    Line: `<path d="M3 17L17 3" ${c}/>`, Polygon: `<path d="M10 2l7 5-3 9H6L3 7z" ${c}/>`, Polyline: `<path d="M2 15l5-8 4 5 7-9" ${c}/>`,
    RoundRect: `<rect x="3" y="5" width="14" height="10" rx="3" ${c}/>`, ShapeEllipse: `<ellipse cx="10" cy="10" rx="7" ry="5" ${c}/>`,
    Title: `<path d="M4 4h12M10 4v12" ${c}/>`, Arrow: `<path d="M2 10h14M12 6l4 4-4 4" ${c}/>`, PipeReducer: `<path d="M2 6h6l4 2h6v4h-6l-4 2H2z" ${c}/>`,
    PipeH: `<path d="M2 10h20M2 14h20" ${c}/>`, PipeV: `<path d="M10 2v20M14 2v20" ${c}/>`, PipeCross: `<path d="M2 10h8V2M14 2v8h8M22 14h-8v8M10 22v-8H2" ${c}/>`,
    PipeElbowBL: `<path d="M10 2v12h12M14 2v8h8" ${c}/>`, PipeElbowBR: `<path d="M14 2v12H2M10 2v8H2" ${c}/>`, PipeElbowTL: `<path d="M10 22V10h12M14 22v-8h8" ${c}/>`, PipeElbowTR: `<path d="M14 22V10H2M10 22v-8H2" ${c}/>`,
    PipeTeeDown: `<path d="M2 10h20M2 14h8v8M14 22v-8h8" ${c}/>`, PipeTeeUp: `<path d="M2 14h20M2 10h8V2M14 2v8h8" ${c}/>`, PipeTeeLeft: `<path d="M14 2v20M10 2v8H2M2 14h8v8" ${c}/>`, PipeTeeRight: `<path d="M10 2v20M14 2v8h8M22 14h-8v8" ${c}/>`,
  };
  if (shapes[name]) return shapes[name];
  switch (kindOf(name)) {
    case 'pump': return `<circle cx="12" cy="13" r="6" ${c}/><path d="M12 7V3h4M6 13H2M18 13h4" ${c}/>${/Sub|Sump|Well|Drain/.test(name) ? `<path d="M3 21h18" ${c} stroke-dasharray="2 2"/>` : ''}`;
    case 'fan': return `<circle cx="12" cy="12" r="9" ${c}/><path d="M12 12c0-4 3-6 5-4M12 12c-4 0-6-3-4-5M12 12c0 4-3 6-5 4M12 12c4 0 6 3 4 5" ${c}/>`;
    case 'tank': return `<rect x="5" y="3" width="14" height="18" rx="3" ${c}/><path d="M5 13h14" ${c}/><rect x="6" y="14" width="12" height="6" fill="#38bdf8" opacity="0.6"/>`;
    case 'valve': return `<path d="M3 8l9 4-9 4zM21 8l-9 4 9 4zM12 12V5M9 5h6" ${c}/>`;
    case 'damper': return `<rect x="3" y="4" width="18" height="16" ${c}/><path d="M6 9l12-3M6 14l12-3M6 19l12-3" ${c}/>`;
    case 'meter': return `<path d="M2 15h20" ${c}/><rect x="7" y="10" width="10" height="10" rx="1" ${c}/><circle cx="12" cy="6" r="3" ${c}/>`;
    case 'motor': return `<rect x="3" y="7" width="13" height="10" rx="2" ${c}/><path d="M16 12h5M6 7V5h7v2M6 17v2M13 17v2" ${c}/>`;
    case 'coil': return `<rect x="3" y="5" width="18" height="14" ${c}/><path d="M5 8h14v3H5v3h14v3" ${c}/>`;
    case 'boiler': return `<rect x="6" y="3" width="12" height="18" rx="2" ${c}/><path d="M10 17c0-3 2-3 2-6 1 2 2 3 2 6" ${c}/>`;
    case 'sensor': return `<path d="M12 3v12" ${c}/><circle cx="12" cy="18" r="3" ${c}/><path d="M3 9h18" ${c} stroke-dasharray="2 2"/>`;
    case 'button': return /Emergency/.test(name) ? `<circle cx="12" cy="12" r="9" fill="#ef4444" stroke="currentColor"/><circle cx="12" cy="12" r="4" ${c}/>` : /Push/.test(name) ? `<circle cx="12" cy="12" r="7" fill="${/Green/.test(name) ? '#22c55e' : '#ef4444'}" stroke="currentColor"/>` : `<rect x="3" y="8" width="18" height="8" rx="4" ${c}/><circle cx="${/Slide|Toggle/.test(name) ? 16 : 12}" cy="12" r="3" fill="currentColor"/>`;
    case 'building': return `<path d="M3 21h18M5 21V7l7-4 7 4v14" ${c}/><path d="M9 10h2M13 10h2M9 14h2M13 14h2M11 21v-4h2v4" ${c}/>`;
    default: return `<rect x="4" y="4" width="16" height="16" rx="3" ${c}/><path d="M8 12h8M12 8v8" ${c}/>`;
  }
}

export function iconSvg(name) {
  const [box, size] = SMALL_ICONS.has(name) ? [20, 16] : LARGE_ICONS.has(name) ? [24, 24] : [24, 18];
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${box} ${box}" width="${size}" height="${size}">${iconBody(name)}</svg>\n`;
}

/** Every file: path under the asset root -> text. */
export function graphicFiles() {
  const out = new Map();
  for (const [folder, names] of Object.entries(GRAPHICS)) for (const n of names) out.set(`graphics/${folder}/${n}.svg`, graphicSvg(n));
  for (const n of ICONS) out.set(`icons/${n}.svg`, iconSvg(n));
  return out;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { mkdirSync, writeFileSync } = await import('node:fs');
  const { dirname, join } = await import('node:path');
  const root = process.argv[2];
  for (const [path, text] of graphicFiles()) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
}
