// The bridge map as a workbook: the sample the user fills in, and the import
// of a filled-in sheet (.xlsx, or .csv) into map rows.
import { excel, readWorkbook, type WorkbookValue } from '../../frame/workbookLib';
import { newBridgeRow, type Rec } from './commLogic';

export const SAMPLE_FILE = 'bacnet_modbus_bridge_sample.xlsx';
const HEADER = ['deviceId', 'objectType', 'instance', 'fc', 'address', 'priority'];

const SAMPLE_ROWS: ReadonlyArray<readonly [string, string, number, number, number, number]> = [
  ['1001', 'AI', 1, 3, 40001, 16],
  ['1001', 'AO', 1, 3, 40021, 16],
  ['1001', 'AV', 1, 3, 40031, 16],
  ['1001', 'BI', 1, 2, 10001, 16],
  ['1001', 'BO', 1, 1, 1, 16],
];

const EXPLAIN: ReadonlyArray<readonly [string, string]> = [
  ['deviceId', 'BACnet Device Instance (Who-Is로 등록한 장치 ID)'],
  ['objectType', 'AI / AO / AV / BI / BO / BV. AO·AV·BO·BV만 쓰기'],
  ['instance', 'BACnet 객체 인스턴스 번호'],
  ['fc', '1 Coil / 2 Discrete / 3 Holding / 4 Input'],
  ['address', '기존 태그 주소와 동일 (40011 또는 400011)'],
  ['priority', 'WriteProperty 우선순위 1-16. 비우면 16'],
];

export async function sampleWorkbook(): Promise<ArrayBuffer> {
  const wb = new (await excel()).Workbook();
  const ws = wb.addWorksheet('mappings');
  ws.addRow(HEADER);
  for (const r of SAMPLE_ROWS) ws.addRow([...r]);
  const help = wb.addWorksheet('설명');
  help.addRow(['column', 'description']);
  for (const r of EXPLAIN) help.addRow([...r]);
  return (await wb.xlsx.writeBuffer()) as ArrayBuffer;
}

const FIELD_OF: Readonly<Record<string, string>> = {
  deviceid: 'deviceId', device: 'deviceId', 디바이스: 'deviceId', 장치: 'deviceId',
  objecttype: 'objectType', object: 'objectType', type: 'objectType', 객체: 'objectType', 객체타입: 'objectType',
  instance: 'instance', inst: 'instance', 인스턴스: 'instance',
  fc: 'fc', function: 'fc', functioncode: 'fc', 기능: 'fc', 기능코드: 'fc',
  address: 'address', addr: 'address', 주소: 'address', modbus: 'address', modbusaddress: 'address',
  datatype: 'dataType', 데이터타입: 'dataType',
  scale: 'scale', 스케일: 'scale',
  writable: 'writable', 쓰기: 'writable', write: 'writable',
  priority: 'priority', 우선순위: 'priority', pri: 'priority',
  byteorder: 'byteOrder', endian: 'byteOrder', 엔디안: 'byteOrder',
};

export const fieldOfHeader = (h: unknown): string | undefined => FIELD_OF[String(h ?? '').trim().toLowerCase().replace(/\s+/g, '')];

function fcOf(v: string): number {
  const u = v.trim().toUpperCase();
  if (u === '1' || (u.includes('COIL') && !u.includes('DISCRETE'))) return 1;
  if (u === '2' || u.includes('DISCRETE')) return 2;
  if (u === '4' || u.includes('INPUT')) return 4;
  if (u === '3' || u.includes('HOLD')) return 3;
  const n = Number(u);
  return Number.isInteger(n) && n >= 1 && n <= 4 ? n : 3;
}

const intOf = (v: string): number => {
  const n = Math.trunc(Number(v.trim()));
  return v.trim() !== '' && Number.isFinite(n) ? n : 0;
};

/** Six-digit register numbers brought to the five-digit form; zero or below becomes 0. */
export function fiveDigitAddress(a: number): number {
  if (a <= 0) return 0;
  if (a >= 400001) return 40001 + (a - 400001);
  if (a >= 300001) return 30001 + (a - 300001);
  if (a >= 100001 && a <= 199999) return 10001 + (a - 100001);
  return a;
}

/**
 * Map rows from a sheet given as rows of cells, the first being the header.
 * Rows without a device and without an address are dropped.
 */
export function rowsToMappings(rows: ReadonlyArray<ReadonlyArray<unknown>>, now: number, random: () => number = Math.random): Rec[] {
  if (rows.length === 0) return [];
  const fields = rows[0].map(fieldOfHeader);
  const out: Rec[] = [];
  for (const cells of rows.slice(1)) {
    const row = newBridgeRow(now, random);
    const seen: Record<string, string> = {};
    fields.forEach((f, i) => {
      if (f) seen[f] = cells[i] === undefined || cells[i] === null ? '' : String(cells[i]).trim();
    });
    if ((seen.deviceId ?? '') === '' && (seen.address ?? '') === '') continue;
    for (const [f, v] of Object.entries(seen)) {
      switch (f) {
        case 'fc':
          row.fc = fcOf(v);
          break;
        case 'instance':
          row.instance = intOf(v);
          break;
        case 'address':
          row.address = fiveDigitAddress(intOf(v));
          break;
        case 'scale': {
          const n = Number(v);
          row.scale = v !== '' && Number.isFinite(n) ? n : 1;
          break;
        }
        case 'writable':
          row.writable = ['1', 'true', 'yes', 'y', '쓰기', 'w'].includes(v.toLowerCase());
          break;
        case 'priority': {
          const n = Number(v);
          row.priority = Number.isInteger(n) && n >= 1 && n <= 16 ? n : 16;
          break;
        }
        case 'objectType':
          if (v) row.objectType = v.toUpperCase();
          break;
        default:
          if (v) row[f] = v;
      }
    }
    out.push(row);
  }
  return out;
}

function cellText(v: WorkbookValue | undefined): unknown {
  if (v === null || v === undefined) return '';
  if (typeof v === 'object') {
    if ('result' in v) return v.result ?? '';
    if ('text' in v) return v.text;
    if ('richText' in v) return v.richText.map((r) => r.text).join('');
  }
  return v;
}

/** The first sheet of a workbook (or a CSV text) as rows of cells. */
export async function readSheet(name: string, bytes: ArrayBuffer): Promise<unknown[][]> {
  if (name.toLowerCase().endsWith('.csv')) {
    const text = new TextDecoder().decode(bytes).replace(/^\ufeff/, '');
    return text
      .split(/\r?\n/)
      .filter((l) => l.trim() !== '')
      .map((l) => l.split(',').map((c) => c.trim().replace(/^"(.*)"$/, '$1')));
  }
  const [ws] = await readWorkbook(bytes);
  return (ws?.rows ?? []).map((r) => Array.from(r.values, cellText));
}
