// The block catalogue of the logic designer: every type a sheet may hold,
// with its caption, category, pins and colour. `runs` marks the types the
// server's logic engine evaluates; only those (and the comment note) are
// offered in the palette, so nothing placeable is silently ignored by the
// engine. The others stay known so that older sheets still draw and carry
// a warning.

export type Category =
  | 'IO'
  | 'Math'
  | 'Logic'
  | 'Control'
  | 'PID'
  | 'HVAC'
  | 'Lighting'
  | 'Power'
  | 'Safety'
  | 'Environment'
  | 'Alarm'
  | 'Signal'
  | 'Conversion'
  | 'System'
  | 'Misc';

export interface BlockType {
  type: string;
  category: Category;
  /** Default label of a new block and the title of its settings. */
  caption: string;
  /** The palette text (message "ws.block.<type>"), or null where the palette shows the caption. */
  palette: string | null;
  inputs: readonly string[];
  outputs: readonly string[];
  /** Evaluated by the server's logic engine. */
  runs: boolean;
  colour: string;
}

type Row = [string, Category, string, string | null, string[], string[], boolean];

const ROWS: Row[] = [
  ['NumericPoint', 'IO', "아날로그 입력 (AI)", "아날로그 입력 (AI)", [], ["out"], true],
  ['BooleanPoint', 'IO', "디지털 입력 (DI)", "디지털 입력 (DI)", [], ["out"], true],
  ['AnalogWritable', 'IO', "아날로그 출력 (AO)", "아날로그 출력 (AO)", ["in1"], ["out"], true],
  ['DigitalWritable', 'IO', "디지털 출력 (DO)", "디지털 출력 (DO)", ["in1"], ["out"], true],
  ['AnalogVirtual', 'IO', "아날로그 가상 (VA)", "아날로그 가상 (VA)", ["in1"], ["out"], true],
  ['DigitalVirtual', 'IO', "디지털 가상 (VD)", "디지털 가상 (VD)", ["in1"], ["out"], true],
  ['Constant', 'Math', "상수 (Constant)", "상수 (Constant)", [], ["out"], true],
  ['Add', 'Math', "Add (+)", "더하기 (+)", ["in1", "in2"], ["out"], true],
  ['Subtract', 'Math', "Subtract (−)", "빼기 (−)", ["in1", "in2"], ["out"], true],
  ['Multiply', 'Math', "Multiply (×)", "곱하기 (×)", ["in1", "in2"], ["out"], true],
  ['Divide', 'Math', "Divide (÷)", "나누기 (÷)", ["in1", "in2"], ["out"], true],
  ['Average', 'Math', "Average", "평균", ["in1", "in2", "in3", "in4"], ["out"], true],
  ['Min', 'Math', "Min", "최소값", ["in1", "in2"], ["out"], true],
  ['Max', 'Math', "Max", "최대값", ["in1", "in2"], ["out"], true],
  ['Abs', 'Math', "Abs |x|", "절대값 |x|", ["in1"], ["out"], true],
  ['Sqrt', 'Math', "Sqrt √x", "제곱근 √x", ["in1"], ["out"], false],
  ['Power', 'Math', "Power x^n", "거듭제곱 x^n", ["base", "exp"], ["out"], false],
  ['Modulo', 'Math', "Modulo (%)", "나머지 (%)", ["in1", "in2"], ["out"], false],
  ['Compare', 'Logic', "Compare", "비교", ["in1", "in2"], ["gt", "eq", "lt"], true],
  ['AND', 'Logic', "AND", "AND (그리고)", ["in1", "in2"], ["out"], true],
  ['OR', 'Logic', "OR", "OR (또는)", ["in1", "in2"], ["out"], true],
  ['NOT', 'Logic', "NOT", "NOT (부정)", ["in1"], ["out"], true],
  ['XOR', 'Logic', "XOR", "XOR (배타)", ["in1", "in2"], ["out"], true],
  ['SR_Latch', 'Logic', "SR Latch", "SR 래치", ["set", "reset"], ["Q", "Qn"], true],
  ['RisingEdge', 'Logic', "Rising Edge", "상승 엣지", ["in1"], ["out"], true],
  ['FallingEdge', 'Logic', "Falling Edge", "하강 엣지", ["in1"], ["out"], true],
  ['Timer', 'Control', "Timer", "타이머", ["enable", "delay"], ["out"], true],
  ['Delay', 'Control', "Delay", "지연", ["in1", "time"], ["out"], false],
  ['Select', 'Control', "Select", "선택", ["sel", "in1", "in2"], ["out"], true],
  ['Switch', 'Control', "Switch", "스위치", ["cond", "true", "false"], ["out"], true],
  ['Sequencer', 'Control', "Sequencer", "시퀀서", ["step", "reset"], ["s1", "s2", "s3", "s4"], false],
  ['Interlock', 'Control', "Interlock", "인터락", ["run", "lock1", "lock2"], ["out", "alarm"], false],
  ['PumpAlternate', 'Control', "펌프 교대운전", "펌프 교대운전", ["trigger", "alter", "p1_status", "p2_status", "p3_status"], ["p1_cmd", "p2_cmd", "p3_cmd", "active"], true],
  ['PID', 'PID', "PID Controller", "PID 컨트롤러", ["SP", "PV", "Kp", "Ki", "Kd"], ["CV", "err"], true],
  ['PI', 'PID', "PI Controller", "PI 컨트롤러", ["SP", "PV", "Kp", "Ki"], ["CV"], false],
  ['Ramp', 'PID', "Ramp", "램프", ["target", "rate"], ["out"], false],
  ['LeadLag', 'PID', "Lead-Lag", "리드-래그", ["in1", "lead", "lag"], ["out"], false],
  ['Ratio', 'PID', "Ratio Control", "비율 제어", ["in1", "ratio"], ["out"], false],
  ['Cascade', 'PID', "Cascade", "캐스케이드", ["master", "slave", "PV"], ["CV"], false],
  ['AutoTune', 'PID', "Auto Tuning", "오토 튜닝", ["PV", "CV"], ["Kp", "Ki", "Kd"], false],
  ['AHU', 'HVAC', "AHU (공조기)", "AHU (공조기)", ["SA_temp", "RA_temp", "setpoint"], ["damper", "valve", "fan"], true],
  ['Chiller', 'HVAC', "Chiller (냉동기)", "Chiller (냉동기)", ["CHW_in", "CHW_out", "load"], ["capacity", "COP", "alarm"], false],
  ['Boiler', 'HVAC', "Boiler (보일러)", "Boiler (보일러)", ["HW_in", "HW_out", "setpoint"], ["output", "alarm"], false],
  ['CoolingTower', 'HVAC', "Cooling Tower", "냉각탑", ["CW_in", "CW_out", "wet_bulb"], ["fan_spd", "valve"], false],
  ['VAV', 'HVAC', "VAV Box", "VAV 박스", ["zone_temp", "setpoint", "airflow"], ["damper", "reheat"], false],
  ['HeatExchanger', 'HVAC', "Heat Exchanger", "열교환기", ["hot_in", "cold_in"], ["hot_out", "cold_out"], false],
  ['FanCoil', 'HVAC', "Fan Coil", "팬코일", ["zone_temp", "setpoint"], ["fan", "valve"], false],
  ['Pump', 'HVAC', "Pump (펌프)", "펌프", ["run", "speed"], ["status", "flow", "alarm"], false],
  ['Damper', 'HVAC', "Damper (댐퍼)", "댐퍼", ["position"], ["feedback", "alarm"], false],
  ['Humidifier', 'HVAC', "Humidifier (가습기)", "가습기", ["humidity", "setpoint"], ["valve", "alarm"], false],
  ['Ventilation', 'HVAC', "Ventilation (환기)", "환기", ["CO2_level", "run"], ["fan_status", "alarm"], false],
  ['ExhaustFan', 'HVAC', "Exhaust Fan (배기팬)", "배기팬", ["run_cmd"], ["status", "alarm"], false],
  ['SupplyFan', 'HVAC', "Supply Fan (급기팬)", "급기팬", ["run_cmd", "speed"], ["status", "Hz"], false],
  ['LightRelay', 'Lighting', "Lighting Relay", "조명 릴레이", ["cmd"], ["status"], false],
  ['Dimmer', 'Lighting', "Dimming Control", "디밍 제어", ["level_cmd"], ["level_fb"], false],
  ['LightGroup', 'Lighting', "Lighting Group", "조명 그룹", ["enable", "zones"], ["status"], false],
  ['LightSchedule', 'Lighting', "Lighting Schedule", "조명 스케줄", ["enable", "time"], ["trigger"], false],
  ['DaylightSensor', 'Lighting', "Daylight Sensor", "조도 연동", ["lux"], ["dim_level"], false],
  ['PowerMeter', 'Power', "Power Meter", "전력계", ["v", "i"], ["kW", "kWh", "PF"], false],
  ['PeakDemand', 'Power', "Peak Demand", "피크 수요 제어", ["current_kW", "target_kW", "time_elapsed", "base_kW"], ["predicted_kW", "warning", "shed_1", "shed_2"], false],
  ['PowerFactor', 'Power', "PF Control", "역률 제어", ["req_var", "cap_status"], ["cap_cmd"], false],
  ['Generator', 'Power', "Generator", "비상발전기", ["start", "stop"], ["run_status", "kW", "alarm"], false],
  ['UPS', 'Power', "UPS Status", "UPS", ["grid_status"], ["batt_level", "load", "alarm"], false],
  ['FireAlarm', 'Safety', "Fire Alarm", "화재 알람", ["detector_1", "detector_2"], ["fire_status", "evacuate"], true],
  ['SmokeDetector', 'Safety', "Smoke Detector", "연기 감지기", ["smoke_lvl"], ["alarm"], true],
  ['Sprinkler', 'Safety', "Sprinkler", "스프링클러", ["flow_switch"], ["pump_start", "alarm"], true],
  ['SmokeExhaust', 'Safety', "Smoke Exhaust (배연창)", "배연창", ["fire_signal"], ["window_open", "fan_start"], true],
  ['CO2Controller', 'Environment', "CO2 Control", "CO2 제어", ["co2_ppm", "setpoint"], ["vent_cmd"], true],
  ['FineDust', 'Environment', "PM10/2.5 Monitor", "미세먼지 모니터", ["pm10", "pm25"], ["alarm", "filter_req"], true],
  ['Illuminance', 'Environment', "Illuminance (조도)", "조도계", ["sensor_lx"], ["out_lx"], true],
  ['Enthalpy', 'Environment', "Enthalpy Compare", "엔탈피 비교기", ["in_T", "in_RH", "out_T", "out_RH"], ["free_cooling"], true],
  ['HighAlarm', 'Alarm', "High Alarm", "상한 알람", ["PV", "limit"], ["alarm", "ack"], true],
  ['LowAlarm', 'Alarm', "Low Alarm", "하한 알람", ["PV", "limit"], ["alarm", "ack"], false],
  ['RangeAlarm', 'Alarm', "Range Alarm", "범위 알람", ["PV", "high", "low"], ["alarm", "status"], false],
  ['RateAlarm', 'Alarm', "Rate of Change", "변화율 알람", ["PV", "rate"], ["alarm"], false],
  ['Deadband', 'Alarm', "Deadband", "데드밴드", ["in1", "band"], ["out"], false],
  ['AlarmDelay', 'Alarm', "Alarm Delay", "알람 지연", ["alarm", "onDelay", "offDelay"], ["out"], false],
  ['Scale', 'Signal', "Scale (스케일)", "스케일", ["in1", "inMin", "inMax", "outMin", "outMax"], ["out"], false],
  ['Filter', 'Signal', "Filter (필터)", "필터", ["in1", "factor"], ["out"], false],
  ['Limiter', 'Signal', "Limiter", "리미터", ["in1", "min", "max"], ["out"], false],
  ['Totalizer', 'Signal', "Totalizer", "적산기", ["in1", "reset"], ["total"], false],
  ['PulseCounter', 'Signal', "Pulse Counter", "폀스 카운터", ["pulse", "reset"], ["count"], false],
  ['SampleHold', 'Signal', "Sample & Hold", "샘플 홀드", ["in1", "trigger"], ["out"], false],
  ['MovingAvg', 'Signal', "Moving Average", "이동 평균", ["in1", "window"], ["out"], false],
  ['AnalogToDigital', 'Conversion', "A/D 변환", "A/D 변환", ["analog", "threshold"], ["digital"], false],
  ['DigitalToAnalog', 'Conversion', "D/A 변환", "D/A 변환", ["digital"], ["analog"], false],
  ['TempConvert', 'Conversion', "온도 변환", "온도 변환", ["value", "from"], ["out"], false],
  ['PressConvert', 'Conversion', "압력 변환", "압력 변환", ["value", "from"], ["out"], false],
  ['FlowConvert', 'Conversion', "유량 변환", "유량 변환", ["value", "from"], ["out"], false],
  ['UnitConvert', 'Conversion', "단위 변환", "단위 변환", ["value", "factor", "offset"], ["out"], false],
  ['POUT', 'System', "POUT (비례출력)", "비례 출력 (POUT)", ["in1", "min", "max"], ["out"], true],
  ['PRMOD', 'System', "PRMOD (비례동작)", "비례대 제어 (PRMOD)", ["PV", "SP", "band"], ["out"], true],
  ['FBCTL', 'System', "FBCTL (피드백제어)", "피드백 비교 (FBCTL)", ["cmd", "feedback", "deadband"], ["out", "alarm"], true],
  ['SPAN', 'System', "SPAN (범위조정)", "스팬 변환 (SPAN)", ["in1", "inLow", "inHigh", "outLow", "outHigh"], ["out"], true],
  ['MUX', 'System', "MUX (멀티플렉서)", "멀티플렉서 (MUX)", ["sel", "ch0", "ch1", "ch2", "ch3"], ["out"], true],
  ['COV', 'System', "COV (변화감지)", "값변화 감지 (COV)", ["in1", "threshold"], ["changed", "value"], true],
  ['SINCV', 'System', "SINCV (단일증분)", "증감 카운터 (SINCV)", ["up", "down", "min", "max"], ["out"], true],
  ['Pulse', 'System', "PULSE (펄스발생)", "펄스 발생기", ["enable", "period", "duty"], ["out"], true],
  ['Moment', 'System', "MOMENT (순간접점)", "순간 접점 (Moment)", ["trigger", "duration"], ["out"], true],
  ['Encoder', 'System', "ENCODER (인코더)", "엔코더 (4bit→정수)", ["b0", "b1", "b2", "b3"], ["out"], true],
  ['Decoder', 'System', "DECODER (디코더)", "디코더 (정수→4bit)", ["in1"], ["b0", "b1", "b2", "b3"], true],
  ['ExtAI', 'System', "EXT-AI (외부AI)", "외부 아날로그 입력 (ExtAI)", [], ["out"], true],
  ['ExtBI', 'System', "EXT-BI (외부DI)", "외부 디지털 입력 (ExtBI)", [], ["out"], true],
  ['Link', 'System', "LINK (블록연결)", "링크 (페이지 연결)", ["in1"], ["out"], true],
  ['NAND', 'Logic', "NAND", "NAND 게이트", ["in1", "in2"], ["out"], true],
  ['NOR', 'Logic', "NOR", "NOR 게이트", ["in1", "in2"], ["out"], true],
  ['CLOGC', 'Logic', "CLOGC (조합논리)", "조합 논리 (CLOGC)", ["in1", "in2", "in3", "in4"], ["out"], true],
  ['ExtAO', 'Logic', "EXT-AO (외부AO)", "외부 아날로그 출력 (ExtAO)", ["in1"], ["out"], true],
  ['ExtBO', 'Logic', "EXT-BO (외부DO)", "외부 디지털 출력 (ExtBO)", ["in1"], ["out"], true],
  ['Square', 'Math', "SQUARE (x²)", "제곱 (x²)", ["in1"], ["out"], true],
  ['Sin', 'Math', "SIN", "사인 (Sin)", ["in1"], ["out"], true],
  ['Random', 'Math', "랜덤 (Random)", null, ["min", "max", "interval"], ["out"], true],
  ['Cos', 'Math', "COS", "코사인 (Cos)", ["in1"], ["out"], true],
  ['Tan', 'Math', "TAN", "탄젠트 (Tan)", ["in1"], ["out"], true],
  ['Log10', 'Math', "LOG10", "상용 로그 (Log₁₀)", ["in1"], ["out"], true],
  ['Ln', 'Math', "LN (자연로그)", "자연 로그 (Ln)", ["in1"], ["out"], true],
  ['CalcPoly', 'Math', "CALCP (다항식)", "다항식 (ax²+bx+c)", ["x", "a", "b", "c"], ["out"], true],
  ['EnthCalc', 'Math', "ENTH (엔탈피)", "엔탈피 계산 (ENTH)", ["temp", "humidity"], ["enthalpy"], true],
  ['Calory', 'Math', "CALORY (열량)", "열량 계산 (CALORY)", ["flow", "tempIn", "tempOut"], ["kcal"], true],
  ['OnOff', 'Control', "ONOFF (온오프제어)", "ON/OFF 제어 (히스테리시스)", ["PV", "SP", "diff"], ["out"], true],
  ['LinearSeg', 'Control', "LSEG (선형구간)", "직선 보간 (LSEG)", ["in1", "x1", "y1", "x2", "y2"], ["out"], true],
  ['Trigger', 'Control', "TRIG (트리거)", "트리거 (TRIG)", ["cond", "value"], ["out", "triggered"], true],
  ['Schedule', 'Control', "SCHEDULE (스케줄)", "스케줄 (시간 매칭)", ["enable", "hour", "minute"], ["out"], true],
  ['PWM', 'Control', "PWM (펄스폭변조)", "PWM 출력", ["duty", "period"], ["out"], true],
  ['Accumulator', 'Control', "ACC (누적기)", "누적기 (ACC)", ["in1", "enable", "reset"], ["out"], true],
  ['SeqOnOff', 'Control', "SEQ_ONOFF (순차온오프)", "순차 ON/OFF", ["load", "stages", "diff"], ["s1", "s2", "s3", "s4"], true],
  ['FeedbackCtrl', 'Control', "FEEDBACK (피드백)", "피드백 제어", ["cmd", "fb", "timeout"], ["out", "alarm"], true],
  ['Position', 'Control', "POSITION (위치제어)", "위치 제어 (밸브/댐퍼)", ["target", "current", "speed"], ["open", "close", "alarm"], true],
  ['Sync', 'Control', "SYNC (동기화)", "동기화 (SYNC)", ["master", "slave", "enable"], ["out", "synced"], true],
  ['FumeHood', 'HVAC', "FUMEHOOD (흄후드)", "흄후드 (FUMEHOOD)", ["sash_pos", "face_vel"], ["exhaust", "supply", "alarm"], true],
  ['Alter', 'HVAC', "ALTER (교대운전)", "교대 운전 (ALTER)", ["enable", "interval", "status1", "status2"], ["cmd1", "cmd2", "active"], true],
  ['SeqControl', 'HVAC', "SEQC (시퀀스제어)", "시퀀스 제어 (SEQC)", ["start", "stop", "step_time"], ["step", "s1", "s2", "s3", "s4"], true],
  ['DemandCtrl', 'Power', "DEMAND (수요제어)", "수요 제어 (DEMAND)", ["current_kW", "target_kW", "period"], ["shed", "level"], true],
  ['DutyCycle', 'Control', "DUTYCYCLE (듀티사이클)", "듀티 사이클", ["enable", "onTime", "offTime"], ["out", "cycle"], true],
  ['SeqInverter', 'HVAC', "SEQINVT (인버터시퀀스)", "인버터 시퀀스 (SEQINVT)", ["load", "inv1_st", "inv2_st", "inv3_st"], ["inv1", "inv2", "inv3", "Hz"], true],
  ['Comment', 'Misc', "주석 (Comment)", "주석 (Comment)", [], [], false],
];

const HUES: Record<Category, number> = {
  IO: 200,
  Math: 265,
  Logic: 140,
  Control: 30,
  PID: 340,
  HVAC: 185,
  Lighting: 50,
  Power: 0,
  Safety: 12,
  Environment: 95,
  Alarm: 355,
  Signal: 220,
  Conversion: 290,
  System: 160,
  Misc: 45,
};

/** Each type its own colour: the category's hue, stepped in lightness by its place in the category. */
function colours(rows: readonly Row[]): string[] {
  const seen = new Map<Category, number>();
  return rows.map(([, cat]) => {
    const i = seen.get(cat) ?? 0;
    seen.set(cat, i + 1);
    return `hsl(${HUES[cat]}, 55%, ${34 + ((i * 7) % 22)}%)`;
  });
}

const COLOURS = colours(ROWS);

export const CATALOGUE: readonly BlockType[] = ROWS.map(([type, category, caption, palette, inputs, outputs, runs], i) => ({
  type,
  category,
  caption,
  palette,
  inputs,
  outputs,
  runs,
  colour: COLOURS[i],
}));

export const BY_TYPE: ReadonlyMap<string, BlockType> = new Map(CATALOGUE.map((b) => [b.type, b]));

/** Categories in the order they first occur. */
export const CATEGORIES: readonly Category[] = [...new Set(CATALOGUE.map((b) => b.category))];

/** A note on the sheet: no pins, nothing to run. */
export const COMMENT = 'Comment';

/** Offered in the palette: what the engine runs, and the comment note. */
export function placeable(b: BlockType): boolean {
  return b.runs || b.type === COMMENT;
}

export const PALETTE: readonly BlockType[] = CATEGORIES.flatMap((c) => CATALOGUE.filter((b) => b.category === c && placeable(b)));

export const IO_TYPES = ['NumericPoint', 'BooleanPoint', 'AnalogWritable', 'DigitalWritable', 'AnalogVirtual', 'DigitalVirtual'] as const;
export const VIRTUAL_TYPES = ['AnalogVirtual', 'DigitalVirtual'] as const;

/** Tag kinds the tag chooser offers to create for an IO block. */
export const TAG_KINDS: Readonly<Record<string, readonly string[]>> = {
  NumericPoint: ['AI', 'AD'],
  BooleanPoint: ['BI', 'DI', 'BD'],
  AnalogWritable: ['AO'],
  DigitalWritable: ['BO', 'DO'],
  AnalogVirtual: ['VA', 'AV'],
  DigitalVirtual: ['VD', 'BV', 'DV'],
};

export const isIo = (type: string) => BY_TYPE.get(type)?.category === 'IO';
export const isVirtual = (type: string) => (VIRTUAL_TYPES as readonly string[]).includes(type);
/** Blocks whose input pins the user may rename, add and remove. */
export const pinsEditable = (type: string) => {
  const c = BY_TYPE.get(type)?.category;
  return c === 'Math' || c === 'Logic';
};
/** Points that write their input to their tag: the engine follows a wire into `in1` only while the settings hold `in1`. */
export const WRITABLE_POINTS: readonly string[] = ['AnalogWritable', 'DigitalWritable', 'AnalogVirtual', 'DigitalVirtual'];
