// Vocabulary rules over Korean and English engineering texts, shared by the
// spreadsheet parsers and the drawing table reader.

export type IoType = 'AI' | 'AO' | 'DI' | 'DO' | 'AV' | 'BV';
export type Area = 'coil' | 'discrete' | 'input' | 'holding';
export type Group = IoType | 'TOTAL' | 'COMM';

/** Lower case without blanks and the punctuation that engineers sprinkle into headers. */
export function norm(text: unknown): string {
  return String(text ?? '')
    .toLowerCase()
    .replace(/[\s_\-.()[\]/#:,'"’`·]/g, '');
}

/** White space runs collapsed to one blank, trimmed. */
export function squash(text: unknown): string {
  return String(text ?? '').replace(/\s+/g, ' ').trim();
}

const VALUE_TYPES: [IoType, string[]][] = [
  ['AI', ['ai', 'ui', 'analoginput', 'analogin', '아나로그입력', '아날로그입력', '아날로그in', 'ain']],
  ['AO', ['ao', 'uo', 'analogoutput', 'analogout', '아나로그출력', '아날로그출력', 'aout']],
  ['DI', ['di', 'bi', 'digitalinput', 'binaryinput', '디지탈입력', '디지털입력', 'din', 'pi', 'pulseinput']],
  ['DO', ['do', 'bo', 'digitaloutput', 'binaryoutput', '디지탈출력', '디지털출력', 'dout']],
  ['AV', ['av', 'analogvalue']],
  ['BV', ['bv', 'binaryvalue', 'mv', 'multistatevalue']],
];
const TERMINAL_TYPE: Record<string, IoType> = { ai: 'AI', ao: 'AO', di: 'DI', do: 'DO', bi: 'DI', bo: 'DO', ui: 'AI', uo: 'AO' };

export function typeOfValue(value: unknown): IoType | undefined {
  let n = norm(value);
  if (n === 'a0' || n === 'b0' || n === 'd0') n = n[0] + 'o';
  if (n === 'ad') return 'AV';
  for (const [type, words] of VALUE_TYPES) if (words.includes(n)) return type;
  const m = /^(ai|ao|di|do|bi|bo|ui|uo)\d+$/.exec(n);
  return m ? TERMINAL_TYPE[m[1]] : undefined;
}

const SHEET_TYPES: [IoType, string[], string[]][] = [
  // [type, contained words, words that must equal the whole name]
  ['AI', ['analoginput', '아나로그입력', '아날로그입력'], ['ai']],
  ['AO', ['analogoutput', '아나로그출력', '아날로그출력'], ['ao']],
  ['DI', ['binaryinput', 'digitalinput', '디지탈입력', '디지털입력'], ['di', 'bi']],
  ['DO', ['binaryoutput', 'digitaloutput', '디지탈출력', '디지털출력'], ['do', 'bo']],
  ['AV', ['analogvalue', 'analogvariable'], ['av']],
  ['BV', ['binaryvalue', 'binaryvariable', 'multistate'], ['bv']],
];

export function typeOfSheet(name: string): IoType | undefined {
  const n = norm(name);
  for (const [type, contains, equals] of SHEET_TYPES) {
    if (equals.includes(n) || contains.some((w) => n.includes(w))) return type;
  }
  return undefined;
}

const NAME_TYPES: [IoType, RegExp][] = [
  ['DO', /기동\s*\/?\s*정지|on\s*\/\s*off|start\s*\/\s*stop|운전 지령|개폐\s*제어|s\/s/i],
  ['DI', /상태|경보|고장|트립|trip|alarm|status|감지|스위치|만수|감수|고수위|저수위|화재|누수/i],
  ['AO', /(개도|밸브|인버터|설정|속도|댐퍼)\s*(제어|출력)|출력|output|명령/i],
  ['AI', /온도|습도|압력|정압|차압|유량|수위|농도|co2|\bco\b|전류|전압|전력|주파수|개도|레벨|level|temp|humid|press|flow/i],
];

export function typeOfName(name: string): IoType | undefined {
  const s = squash(name);
  for (const [type, re] of NAME_TYPES) if (re.test(s)) return type;
  return undefined;
}

const KINDS: [string, RegExp][] = [
  ['기동정지', /기동|정지|on\/off|start|stop|s\/s/i],
  ['경보', /경보|고장|트립|trip|alarm|fault/i],
  ['상태', /상태|status|운전|feedback/i],
  ['온도', /온도|temp/i],
  ['습도', /습도|humid/i],
  ['압력', /압력|정압|차압|press/i],
  ['수위', /수위|레벨|액면|level/i],
  ['유량', /유량|flow/i],
  ['농도', /농도|co2|co|가스/i],
  ['밸브', /밸브|valve|개도/i],
  ['댐퍼', /댐퍼|damper/i],
  ['인버터', /인버터|inverter|vfd|주파수|hz/i],
  ['전력', /전력|전류|전압|kw|kwh/i],
];

export function kindOf(name: string): string {
  const s = squash(name);
  for (const [kind, re] of KINDS) if (re.test(s)) return kind;
  return '기타';
}

export function equipmentCode(text: string): string | undefined {
  const up = String(text ?? '').toUpperCase();
  const a = /([A-Z]{1,5})\s*-\s*(\d{1,3}[A-Z]?)/.exec(up);
  if (a) return `${a[1]}-${a[2]}`;
  const b = /(AHU|FCU|PAC|EHP|OHU|ERV|HV|CT|CH|BO|HX)\s*(\d{1,3})/.exec(up);
  return b ? `${b[1]}-${b[2]}` : undefined;
}

export interface ModbusAddress {
  digits: string;
  area: Area;
  offset: number;
}

const AREA_OF: Record<string, Area> = { '0': 'coil', '1': 'discrete', '3': 'input', '4': 'holding' };

export function modbusAddress(text: unknown): ModbusAddress | undefined {
  let s = squash(text);
  if (s.startsWith('%')) s = s.slice(1).replace(/^mw?/i, '');
  if (!/^\d{5,6}$/.test(s)) return undefined;
  const area = AREA_OF[s[0]];
  if (!area) return undefined;
  const offset = Number(s) - Number(s[0]) * (s.length === 5 ? 10000 : 100000) - 1;
  return { digits: s, area, offset };
}

const FITS: Record<IoType, Area[]> = {
  AI: ['input', 'holding'],
  AO: ['holding'],
  DI: ['discrete', 'coil', 'input', 'holding'],
  DO: ['coil', 'holding'],
  AV: ['holding', 'input'],
  BV: ['coil', 'holding', 'discrete'],
};

/** The warning for an address area that does not fit the type, if any. */
export function areaWarning(type: IoType, area: Area): string | undefined {
  return FITS[type].includes(area) ? undefined : `${type}인데 주소가 ${area} 영역`;
}

export interface Range {
  min?: number;
  max?: number;
  unit: string;
}

const UNITS = ['℃', '°c', '%', '%rh', 'pa', 'kpa', 'mpa', 'bar', 'ppm', 'm3/h', '㎥/h', 'lpm', 'kw', 'kwh', 'a', 'v', 'hz', 'mm', 'm'];

export function parseRange(text: unknown): Range | undefined {
  const s = squash(text);
  const m = /^(-?\d+(?:\.\d+)?)\s*(?:~|-|to|∼|～)\s*(-?\d+(?:\.\d+)?)\s*(.*)$/i.exec(s);
  if (m) return { min: Number(m[1]), max: Number(m[2]), unit: m[3].trim() };
  if (UNITS.includes(s.toLowerCase())) return { unit: s };
  return undefined;
}

/** The column group of a schedule header cell. */
export function groupOfHeader(cell: unknown): Group | undefined {
  const n = norm(cell);
  if (!n) return undefined;
  if (['합계', '소계', '계', 'total', 'tot', 'sum', 'summary', 'actualsum', 'point', 'points'].includes(n) || /합계|total|소계/.test(n))
    return 'TOTAL';
  if (/통신|comm|modbus|rs485|bacnet|ethernet|tcp|profibus|hart|lon/.test(n)) return 'COMM';
  const t = typeOfValue(n);
  if (t === 'AI' || t === 'AO' || t === 'DI' || t === 'DO') return t;
  if (n === 'pi' || n.includes('pulse')) return 'DI';
  return undefined;
}

export function isScheduleSpare(text: string): boolean {
  return /spare|예비|여유/i.test(text);
}

export function isListSpare(name: string): boolean {
  const n = squash(name).toLowerCase();
  return ['spare', '예비', '여유', '공란', '미사용', 'reserve', 'reserved', '-', 'n/a'].includes(n) || n.startsWith('spare') || n.startsWith('예비');
}

/** Escapes a text for HTML element content and double-quoted attributes. */
export function escapeHtml(text: unknown): string {
  return String(text ?? '').replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);
}
