// IO lists: one row per point, found by their header row and column meaning.
import { fail, type Point, type SheetResult } from './schedule';
import {
  areaWarning,
  equipmentCode,
  isListSpare,
  kindOf,
  modbusAddress,
  norm,
  parseRange,
  squash,
  typeOfName,
  typeOfSheet,
  typeOfValue,
  type IoType,
} from './sheetRules';

export type Field =
  | 'modbusAddress' | 'slaveId' | 'ioType' | 'signal' | 'name' | 'tagNo' | 'terminal' | 'controller' | 'equipment'
  | 'location' | 'ip' | 'unit' | 'range' | 'rangeMin' | 'rangeMax' | 'remark' | 'no';

/** [field, label, exact synonyms, partial synonyms], in priority order for equal scores. */
export const FIELDS: [Field, string, string[], string[]][] = [
  ['modbusAddress', 'Modbus 주소', ['modbusaddress', 'modbustype', 'modbusregister', 'register', 'registeraddress', 'regaddress', '레지스터', '레지스터주소', 'modbusaddr', 'mbaddress', '하드웨어주소', '하드웨어주소address', '주소', 'instance', 'objectinstance'], ['modbusaddress', 'register', '레지스터', '하드웨어주소', 'instance']],
  ['slaveId', '국번', ['slaveid', 'slave', 'unitid', 'deviceid', 'nodeno', 'node', 'stationno', 'station', '국번', '슬레이브id', '장비번호', 'modbusid', 'id번호'], ['slaveid', 'unitid', '국번', 'nodeno']],
  ['ioType', '신호 종류', ['iotype', 'io', 'type', 'pointtype', 'objecttype', '구분', '종류', '타입', '신호구분', '입출력', '입출력구분', 'pointinputoutput', 'point', 'ai/ao/di/do', 'object', '태그종류', '태그종류type', 'io구분', 'signal'], ['iotype', 'pointtype', 'inputoutput', '입출력', 'objecttype']],
  ['signal', '신호 규격', ['signaltype', 'signalspec', 'sensortype', '신호', '신호규격', '신호방식', '입력신호', '출력신호', 'sensor', '센서'], ['signaltype', '신호규격', 'sensortype']],
  ['name', '포인트 이름', ['pointname', 'name', 'objectname', 'description', 'desc', 'descriptions', '태그이름', '태그이름name', '포인트명', '포인트이름', '관제점명', '관제점', '명칭', '점명', '이름', '내용', '감시항목', 'label', 'pointdescription', 'dcsdescription', 'signalname', 'tagdescription', '항목', '설명'], ['pointname', 'objectname', 'description', '명칭', '포인트명', '관제점명', '태그이름', 'label']],
  ['tagNo', '태그 번호', ['tagno', 'tag', 'tagnumber', 'tagname', '태그', '태그번호', '태그id', '태그idkey', 'pointid', 'sensorid', 'pointno', 'objectid', 'id', 'key'], ['tagno', 'tag#', '태그번호', 'pointno']],
  ['terminal', '단자', ['term', 'terminal', '단자', '단자번호', 'channel', 'ch', 'iono', 'io번호', 'point#', 'pointnumber', '포인트번호', 'slot', 'address'], ['terminal', '단자']],
  ['controller', '컨트롤러', ['controller', 'ddc', 'ddcname', 'ddcno', 'panel', 'panelname', '판넬', '판넬명', '컨트롤러', 'device', 'devicename', 'module', '모듈', 'plc', 'dev', 'system', '시스템'], ['controller', 'ddc', 'panel', '판넬', '컨트롤러', 'module']],
  ['equipment', '장비', ['equipment', 'equip', 'equipmentname', '장비', '장비명', '기기', '기기명', '설비', '설비명', '관제장비', 'devicetype'], ['equipment', '장비명', '기기명', '설비명']],
  ['location', '위치', ['location', 'loc', '위치', '설치위치', '설치장소', '층', 'floor', 'area', 'zone', '구역', 'room'], ['location', '설치위치', '설치장소']],
  ['ip', 'IP 주소', ['ipaddress', 'ip', 'ddcip', 'ipaddr', '아이피'], ['ipaddress', 'ddcip']],
  ['unit', '단위', ['unit', 'units', 'engunit', 'engineeringunit', 'eu', '단위'], ['engunit', '단위']],
  ['range', '범위', ['range', 'rangeunit', 'range/unit', 'scale', 'scaling', '범위', '측정범위', '레인지', 'span'], ['range', '범위', 'scaling']],
  ['rangeMin', '최소', ['min', 'hmimin', 'devmin', 'rangemin', 'lowrange', 'low', '최소', '최소값', '하한'], ['hmimin', 'rangemin', '최소']],
  ['rangeMax', '최대', ['max', 'hmimax', 'devmax', 'rangemax', 'highrange', 'high', '최대', '최대값', '상한'], ['hmimax', 'rangemax', '최대']],
  ['remark', '비고', ['remark', 'remarks', 'note', 'notes', '비고', 'comment', 'comments', '메모'], ['remark', '비고', 'note']],
  ['no', '번호', ['no', 'sno', 'seq', '번호', '순번', 'num', 'item'], []],
];

const HEADER_WORDS = new Set([
  'no', '번호', 'name', 'pointname', 'description', 'desc', 'type', 'iotype', 'address', 'modbus', 'slave', 'unit', '단위', '비고', 'remark', 'tag', '태그',
  'point', '포인트', 'controller', 'ddc', 'panel', '판넬', '위치', 'location', 'signal', '신호', 'range', '범위', 'instance', 'term', '단자', '구분', '명칭',
  '장비', 'equipment', 'system', 'devicetype', 'unitid', 'nodeno', 'ipaddress', 'state', 'scale', 'scaling', 'di', 'do', 'ai', 'ao',
  ...FIELDS.flatMap((f) => f[2].map((w) => norm(w))),
]);
const PRICE = /단가|금액|견적|내역|합계금액|공급가|unitprice|amount/;

const isHeaderCell = (cell: string) => {
  const n = norm(cell);
  return n.length > 0 && n.length <= 30 && HEADER_WORDS.has(n);
};

export interface Mapping {
  map: Partial<Record<Field | 'description', number>>;
  confidence: number;
  notes: string[];
}

const isTerminal = (v: string) => /^(ai|ao|di|do|ui|uo|bi|bo|uio)[-_ ]?\d{1,3}$/i.test(v) || /^[a-z]\d{1,3}$/i.test(v) || /^\d{1,3}$/.test(v);
const isText = (v: string) => /[가-힣]/.test(v) || /[a-z]{7,}/i.test(v.replace(/\s/g, '')) || (/[a-z]/i.test(v) && v.length > 6);

/** Gives each field at most one column from the header words, then corrects the choice by the values. */
export function mapColumns(header: string[], data: string[][]): Mapping {
  const notes: string[] = [];
  const label = (c: number) => header[c] || `${c + 1}번째`;
  const candidates: { field: Field; col: number; score: number; prio: number }[] = [];
  header.forEach((cell, col) => {
    const n = norm(cell);
    if (!n) return;
    FIELDS.forEach(([field, , exact, partial], prio) => {
      const score = exact.includes(n) ? 3 : n.length <= 25 && partial.some((p) => n.includes(p)) ? 2 : 0;
      if (score) candidates.push({ field, col, score, prio });
    });
  });
  candidates.sort((a, b) => b.score - a.score || a.prio - b.prio);
  const map: Mapping['map'] = {};
  const used = new Set<number>();
  for (const c of candidates) {
    if (used.has(c.col)) continue;
    if (map[c.field] !== undefined) {
      if (c.field === 'name' && map.description === undefined) {
        map.description = c.col;
        used.add(c.col);
      }
      continue;
    }
    map[c.field] = c.col;
    used.add(c.col);
  }
  const values = (col: number) => {
    const out: string[] = [];
    for (const row of data) {
      const v = squash(row[col]);
      if (v) out.push(v);
      if (out.length >= 60) break;
    }
    return out;
  };
  const share = (vs: string[], test: (v: string) => boolean) => (vs.length ? vs.filter(test).length / vs.length : 0);
  const free = (col: number) => !Object.values(map).includes(col);
  const width = Math.max(header.length, ...data.map((r) => r.length));
  const isType = (v: string) => typeOfValue(v) !== undefined;

  if (map.ioType !== undefined) {
    const short = values(map.ioType).filter((v) => v.length <= 8);
    if (share(short, isType) < 0.5) {
      notes.push(`'${label(map.ioType)}' 열은 신호 종류 값이 아니라서 제외`);
      delete map.ioType;
    }
  }
  if (map.ioType === undefined) {
    for (let c = 0; c < width; c++) {
      if (!(free(c) || c === map.terminal || c === map.tagNo)) continue;
      const vs = values(c);
      if (vs.length >= 3 && share(vs, isType) >= 0.6) {
        if (c === map.terminal) delete map.terminal;
        if (c === map.tagNo) delete map.tagNo;
        map.ioType = c;
        notes.push(`'${label(c)}' 열을 값 내용으로 신호 종류로 판단`);
        break;
      }
    }
  }
  const instanceHeader = (c: number | undefined) => c !== undefined && /instance/.test(norm(header[c]));
  if (map.modbusAddress !== undefined && !instanceHeader(map.modbusAddress)) {
    const c = map.modbusAddress;
    const vs = values(c);
    if (share(vs, (v) => modbusAddress(v) !== undefined) < 0.3) {
      if (/modbus|register|레지스터/.test(norm(header[c])) && share(vs, (v) => /^\d{1,5}$/.test(v)) >= 0.8) {
        notes.push(`'${label(c)}' 열은 영역 표시(0x/1x/3x/4x) 없는 Modbus 번호`);
      } else {
        delete map.modbusAddress;
        if (map.terminal === undefined && share(vs, isTerminal) >= 0.5) {
          map.terminal = c;
          notes.push(`'${label(c)}' 열은 Modbus 주소가 아니라 단자 번호로 판단`);
        } else {
          notes.push(`'${label(c)}' 열은 Modbus 주소 형식이 아니라서 제외`);
        }
      }
    }
  }
  if (map.terminal !== undefined && map.modbusAddress === undefined && share(values(map.terminal), (v) => modbusAddress(v) !== undefined) >= 0.6) {
    map.modbusAddress = map.terminal;
    delete map.terminal;
    notes.push(`'${label(map.modbusAddress)}' 열을 값 내용으로 Modbus 주소로 판단`);
  }
  if (map.modbusAddress === undefined) {
    for (let c = 0; c < width; c++) {
      if (c === map.no) continue;
      const vs = values(c);
      if (vs.length >= 3 && share(vs, (v) => modbusAddress(v) !== undefined) >= 0.6) {
        for (const k of Object.keys(map) as (keyof Mapping['map'])[]) if (map[k] === c) delete map[k];
        map.modbusAddress = c;
        notes.push(`'${label(c)}' 열을 값 내용으로 Modbus 주소로 판단`);
        break;
      }
    }
  }
  if (map.name === undefined) {
    let best = -1;
    let bestAvg = 3;
    for (let c = 0; c < width; c++) {
      if (!free(c)) continue;
      const vs = values(c);
      if (vs.length < 3 || share(vs, isText) < 0.6) continue;
      const avg = vs.reduce((s, v) => s + v.length, 0) / vs.length;
      if (avg > bestAvg) [best, bestAvg] = [c, avg];
    }
    if (best >= 0) {
      map.name = best;
      notes.push(`'${label(best)}' 열을 값 내용으로 포인트 이름으로 판단`);
    } else if (map.description !== undefined) {
      map.name = map.description;
      delete map.description;
    }
  }
  let confidence = 0;
  if (map.name !== undefined) confidence += 0.4;
  if (map.ioType !== undefined) confidence += 0.3;
  if (map.modbusAddress !== undefined || map.terminal !== undefined) confidence += 0.2;
  if (map.controller !== undefined || map.slaveId !== undefined || map.equipment !== undefined) confidence += 0.1;
  return { map, confidence: Math.round(confidence * 100) / 100, notes };
}

const CONTEXT = /^(ADDRESS NO\.?|H\/W MODEL|MODEL|LOCATION|위치|DDC|PANEL|판넬|국번)\s*[:：]\s*(.+)$/i;

export function parseListSheet(raw: unknown[][], file: string, sheet: string): SheetResult {
  const rows = raw.map((r) => (r ?? []).map((c) => squash(c)));
  let h = -1;
  let best = 1;
  rows.slice(0, 30).forEach((row, i) => {
    const n = row.filter(isHeaderCell).length;
    if (n > best) [best, h] = [n, i];
  });
  if (h < 0) return fail('머리글 줄을 찾지 못함');
  let header = rows[h];
  if (header.some((c) => PRICE.test(norm(c)))) return fail('견적·내역서 양식');
  let start = h + 1;
  const next = rows[h + 1]?.filter((c) => c) ?? [];
  if (next.length && next.every((c) => c.length <= 12 && !/^-?\d+(\.\d+)?$/.test(c) && !typeOfValue(c)) && next.some(isHeaderCell)) {
    const width = Math.max(header.length, rows[h + 1].length);
    header = Array.from({ length: width }, (_, c) => [header[c] ?? '', rows[h + 1][c] ?? ''].filter((x) => x).join(' '));
    start = h + 2;
  }
  const data = rows.slice(start);
  const mapping = mapColumns(header, data);
  const m = mapping.map;
  if (m.name === undefined) return fail('포인트 이름 열 없음');

  const sheetType = typeOfSheet(sheet);
  const sn = sheet.toLowerCase();
  const digitalHint = !sheetType && (/digital|디지탈|디지털|binary/.test(sn) || /0000[0]?\)?$/.test(sn) || sn.includes('(00000') || sn.includes('10000'));
  const analogHint = !sheetType && !digitalHint && /analog|아나로그|아날로그|40000|30000/.test(sn);
  if (m.ioType === undefined && m.modbusAddress === undefined && m.terminal === undefined && !sheetType && !digitalHint && !analogHint)
    return fail('신호 종류·주소 열 없음');

  const cell = (row: string[], f: keyof typeof m) => (m[f] !== undefined ? row[m[f]!] ?? '' : '');
  const named = data.filter((r) => cell(r, 'name') || cell(r, 'description'));
  const carry = m.ioType !== undefined && named.filter((r) => cell(r, 'ioType')).length < 0.6 * named.length;
  const instance = m.modbusAddress !== undefined && /instance/.test(norm(header[m.modbusAddress]));

  const ctx = { controller: '', equipment: '', location: '', slaveId: '', ip: '' };
  for (const row of rows.slice(0, h)) {
    const filled = row.filter((c) => c);
    const cm = filled.length === 1 ? CONTEXT.exec(filled[0]) : null;
    if (cm) applyContext(ctx, cm[1], cm[2]);
  }
  let section = '';
  let carried: IoType | undefined;
  let spare = 0;
  const points: Point[] = [];
  const headerNorm = header.map(norm);
  data.forEach((row, i) => {
    const filled = row.filter((c) => c);
    if (!filled.length) return;
    const same = row.filter((c, k) => c && norm(c) === headerNorm[k]).length;
    if (same >= 2 && same >= filled.length / 2) return;
    if (filled.length === 1) {
      const cm = CONTEXT.exec(filled[0]);
      if (cm) return applyContext(ctx, cm[1], cm[2]);
      if (!typeOfValue(filled[0]) && !modbusAddress(filled[0])) {
        section = filled[0];
        return;
      }
    }
    for (const f of ['controller', 'equipment', 'location', 'slaveId', 'ip'] as const) if (cell(row, f)) ctx[f] = cell(row, f);
    const name = cell(row, 'name') || cell(row, 'description') || cell(row, 'tagNo');
    if (/^(합계|소계|total|sum)$/i.test(name)) return;

    const typeCell = cell(row, 'ioType');
    let ioType: IoType | undefined;
    let typeFrom: Point['typeFrom'];
    const cellType = typeOfValue(typeCell);
    if (carry) {
      if (cellType) carried = cellType;
      else if (typeCell) carried = undefined;
    }
    const terminal = cell(row, 'terminal');
    const addrText = cell(row, 'modbusAddress');
    const addr = instance ? undefined : modbusAddress(addrText);
    const termType = typeOfValue(terminal.replace(/\d+$/, ''));
    const addrType = addr ? ({ coil: 'DO', discrete: 'DI', input: 'AI', holding: undefined } as const)[addr.area] : undefined;
    const nameType = typeOfName(name);
    if (cellType ?? (carry ? carried : undefined)) [ioType, typeFrom] = [cellType ?? carried, 'column'];
    else if (sheetType) [ioType, typeFrom] = [sheetType, 'sheet'];
    else if (termType) [ioType, typeFrom] = [termType, 'terminal'];
    else if (addrType) [ioType, typeFrom] = [addrType, 'address'];
    else if (digitalHint) [ioType, typeFrom] = [nameType === 'DO' ? 'DO' : 'DI', 'sheet'];
    else if (analogHint) [ioType, typeFrom] = [nameType === 'AO' ? 'AO' : 'AI', 'sheet'];
    else if (nameType) [ioType, typeFrom] = [nameType, 'name'];

    if (!name || isListSpare(name)) {
      if (ioType || terminal || addrText) spare++;
      return;
    }
    if (!ioType && !addrText && !terminal && !cell(row, 'tagNo')) return;

    const warnings: string[] = [];
    if (ioType && addr) {
      const w = areaWarning(ioType, addr.area);
      if (w) warnings.push(w);
    }
    if (!ioType) warnings.push('신호 종류를 알 수 없음');
    if (addrText && !addr && !instance) warnings.push('Modbus 영역(0x/1x/3x/4x) 확인 필요');
    if (typeFrom === 'name') warnings.push('신호 종류를 이름으로 추정');

    let rangeMin: number | undefined;
    let rangeMax: number | undefined;
    let unit = cell(row, 'unit');
    const lo = cell(row, 'rangeMin');
    const hi = cell(row, 'rangeMax');
    if (lo !== '' && hi !== '' && !Number.isNaN(Number(lo)) && !Number.isNaN(Number(hi))) [rangeMin, rangeMax] = [Number(lo), Number(hi)];
    else {
      const r = parseRange(cell(row, 'range'));
      if (r) {
        [rangeMin, rangeMax] = [r.min, r.max];
        unit ||= r.unit;
      }
    }
    const fullName = section && !equipmentCode(name) && equipmentCode(section) ? `${section} ${name}` : name;
    points.push({
      name: fullName,
      tagNo: cell(row, 'tagNo') || undefined,
      ioType,
      typeFrom,
      signal: cell(row, 'signal') || undefined,
      terminal: terminal || undefined,
      modbusAddress: addr ? addr.digits : addrText || undefined,
      addressKind: addrText ? (instance ? 'bacnet-instance' : addr ? 'modbus' : 'modbus-raw') : undefined,
      slaveId: ctx.slaveId || undefined,
      ip: ctx.ip || undefined,
      controller: ctx.controller || undefined,
      equipment: cell(row, 'equipment') || ctx.equipment || equipmentCode(name) || equipmentCode(section) || undefined,
      location: ctx.location || undefined,
      unit: unit || undefined,
      rangeMin,
      rangeMax,
      remark: cell(row, 'remark') || undefined,
      kind: kindOf(name),
      source: { kind: 'excel', file, sheet, row: start + i + 1 },
      warnings,
    });
  });
  if (points.length < 3) return fail(`관제점 ${points.length}개뿐`);
  return { ok: true, format: 'list', headerRow: h + 1, header, mapping: mapping as SheetResult['mapping'], points, spare, duplicates: 0 };
}

function applyContext(ctx: { controller: string; location: string; slaveId: string }, key: string, value: string) {
  const k = key.toUpperCase();
  if (k.startsWith('ADDRESS') || k === '국번') ctx.slaveId = value.replace(/^#/, '').trim();
  else if (k === 'LOCATION' || k === '위치') ctx.location = value.trim();
  else ctx.controller = value.trim();
}
