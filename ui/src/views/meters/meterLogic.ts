// Power meter registration as pure functions: the two meter models' register
// maps, the meter key, the ports of the communication settings, the form's
// checks, the tags a meter becomes, and the meters read back from the tag map.
import type { TagMap, TagRecord } from '../../api/tags';
import { t } from '../../messages';
import '../../messages/energy';

export type ModelId = 'ADL400' | 'ADW210';
export type RatioKind = 'ptct' | 'pt' | 'ct' | 'none';

export interface Point {
  code: string;
  caption: string;
  unit: string;
  offset: number;
  type: string;
  /** Multiplier (before the ratio); for a divided point, the divisor. */
  factor: number;
  ratio: RatioKind;
  divide?: boolean;
  extra?: boolean;
}

export interface Model {
  id: ModelId;
  caption: string;
  circuits: number;
  ratios: boolean;
  /** Register offset of circuit c (1-based) from 40001. */
  circuitStart: (c: number) => number;
  points: readonly Point[];
}

const adl = (code: string, caption: string, unit: string, offset: number, type: string, factor: number, ratio: RatioKind, extra = false): Point => ({
  code,
  caption,
  unit,
  offset,
  type,
  factor,
  ratio,
  extra,
});
const adw = (code: string, caption: string, unit: string, offset: number, scale: '' | '/1000' | '*100', extra = false): Point => ({
  code,
  caption,
  unit,
  offset,
  type: 'Float32',
  factor: scale === '/1000' ? 1000 : scale === '*100' ? 100 : 1,
  ratio: 'none',
  divide: scale === '/1000',
  extra,
});

export const MODELS: Readonly<Record<ModelId, Model>> = {
  ADL400: {
    id: 'ADL400',
    caption: 'ADL400 (3상 전력량계, 1회로)',
    circuits: 1,
    ratios: true,
    circuitStart: () => 0,
    points: [
      adl('kw', '유효전력', 'kW', 362, 'Int32', 0.0001, 'ptct'),
      adl('kwh', '누적 유효전력량', 'kWh', 0, 'Int32', 0.01, 'ptct'),
      adl('va', 'A상 전압', 'V', 97, 'Int16', 0.1, 'pt'),
      adl('vb', 'B상 전압', 'V', 98, 'Int16', 0.1, 'pt'),
      adl('vc', 'C상 전압', 'V', 99, 'Int16', 0.1, 'pt'),
      adl('ia', 'A상 전류', 'A', 100, 'Int16', 0.01, 'ct'),
      adl('ib', 'B상 전류', 'A', 101, 'Int16', 0.01, 'ct'),
      adl('ic', 'C상 전류', 'A', 102, 'Int16', 0.01, 'ct'),
      adl('pf', '역률', '%', 118, 'Int16', 0.1, 'none'),
      adl('hz', '주파수', 'Hz', 119, 'Int16', 0.01, 'none'),
      adl('pt', '계량기 PT 비', '', 141, 'Int16', 1, 'none'),
      adl('ct', '계량기 CT 비', '', 142, 'Int16', 1, 'none'),
      adl('kvar', '무효전력', 'kvar', 370, 'Int32', 0.0001, 'ptct', true),
      adl('kva', '피상전력', 'kVA', 378, 'Int32', 0.0001, 'ptct', true),
      adl('kvarh', '누적 무효전력량', 'kvarh', 30, 'Int32', 0.01, 'ptct', true),
    ],
  },
  ADW210: {
    id: 'ADW210',
    caption: 'ADW210 (다회로 전력량계, 4회로)',
    circuits: 4,
    ratios: false,
    circuitStart: (c) => 256 + 86 * (c - 1),
    points: [
      adw('kw', '유효전력', 'kW', 28, '/1000'),
      adw('kwh', '누적 유효전력량', 'kWh', 60, ''),
      adw('va', 'A상 전압', 'V', 0, ''),
      adw('vb', 'B상 전압', 'V', 2, ''),
      adw('vc', 'C상 전압', 'V', 4, ''),
      adw('ia', 'A상 전류', 'A', 14, ''),
      adw('ib', 'B상 전류', 'A', 16, ''),
      adw('ic', 'C상 전류', 'A', 18, ''),
      adw('pf', '역률', '%', 52, '*100'),
      adw('hz', '주파수', 'Hz', 12, ''),
      adw('kvar', '무효전력', 'kvar', 36, '/1000', true),
      adw('kva', '피상전력', 'kVA', 44, '/1000', true),
      adw('kvarh', '누적 무효전력량', 'kvarh', 76, '', true),
    ],
  },
};

export const CATEGORIES = ['motive_power', 'cooling_heating', 'lighting', 'heating_device', 'other', 'none'] as const;
export type Category = (typeof CATEGORIES)[number];

export interface Circuit {
  circuit: number;
  name: string;
  category: Category;
  system: string;
  zone: string;
  enabled: boolean;
}

export interface MeterForm {
  model: ModelId | '';
  port: string;
  slave: string;
  ct: string;
  pt: string;
  extra: boolean;
  circuits: Circuit[];
}

/** One enabled circuit per model circuit, only the first in use. */
export function newCircuits(model: ModelId | ''): Circuit[] {
  const n = model ? MODELS[model].circuits : 1;
  return Array.from({ length: n }, (_, i) => ({ circuit: i + 1, name: '', category: 'motive_power', system: '', zone: '', enabled: i === 0 }));
}

export function newForm(model: ModelId | '' = ''): MeterForm {
  return { model, port: '', slave: '1', ct: '', pt: '', extra: false, circuits: newCircuits(model) };
}

/** "200/5" or "200:5" is their quotient, a plain number itself, empty 1; anything else, or a result that is not a positive finite number, is null. */
export function parseRatio(text: string): number | null {
  const t = text.trim();
  if (t === '') return 1;
  const num = (s: string) => (/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(s.trim()) ? Number(s.trim()) : NaN);
  const parts = t.split(/[/:]/);
  let v: number;
  if (parts.length === 1) v = num(parts[0]);
  else if (parts.length === 2) v = num(parts[0]) / num(parts[1]);
  else return null;
  return Number.isFinite(v) && v > 0 ? v : null;
}

export function meterKey(port: string, slave: number, circuit: number | null): string {
  const base = `pm_${port.replace(/[^A-Za-z0-9]/g, '')}_${slave}`;
  return circuit === null ? base : `${base}_c${circuit}`;
}

/** A number with 12 significant digits, trailing zeros dropped. */
export function shortNumber(n: number): string {
  return String(Number(n.toPrecision(12)));
}

export function readExprOf(p: Point, ct: number, pt: number): string | undefined {
  if (p.divide) return `x / ${shortNumber(p.factor)}`;
  const ratio = p.ratio === 'ptct' ? pt * ct : p.ratio === 'pt' ? pt : p.ratio === 'ct' ? ct : 1;
  const n = Number((p.factor * ratio).toPrecision(12));
  return n === 1 ? undefined : `x * ${shortNumber(n)}`;
}

export interface PortChoice {
  value: string;
  label: string;
}

type Link = Record<string, unknown>;
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const list = (v: unknown): Link[] => (Array.isArray(v) ? v.filter((x): x is Link => !!x && typeof x === 'object') : []);

/** The ports of the enabled RTU and TCP links; a TCP link is named by its address alone unless two links share it. */
export function portChoices(configs: Record<string, unknown>): PortChoice[] {
  const out: PortChoice[] = [];
  for (const l of list(configs.rtuConfig)) {
    if (l.enabled === false) continue;
    const port = text(l.port);
    if (port) out.push({ value: port, label: `${port} · RTU ${text(l.baudRate) || '9600'}bps` });
  }
  const tcp = list(configs.tcpConfig).filter((l) => l.enabled !== false && text(l.ip));
  const addr = (l: Link) => `${text(l.ip)}:${text(l.port) || '502'}`;
  const count = new Map<string, number>();
  for (const l of tcp) count.set(addr(l).toLowerCase(), (count.get(addr(l).toLowerCase()) ?? 0) + 1);
  for (const l of tcp) {
    const a = addr(l);
    const shared = (count.get(a.toLowerCase()) ?? 0) > 1;
    out.push({ value: shared && text(l.port_label) ? text(l.port_label) : a, label: `${a} · TCP` });
  }
  const seen = new Set<string>();
  return out.filter((p) => !seen.has(p.value.toLowerCase()) && !!seen.add(p.value.toLowerCase()));
}

export type FieldErrors = Partial<Record<string, string>>;

/** The tags as a flat list of [id, record]. */
export function tagEntries(tags: TagMap): Array<[string, TagRecord]> {
  const out: Array<[string, TagRecord]> = [];
  for (const group of Object.values(tags ?? {})) for (const [id, r] of Object.entries(group ?? {})) out.push([String(r?.id ?? r?.key ?? id), r]);
  return out;
}

/** "<slave>:<register>"; an address without a slave reads as slave 1. */
function slaveRegister(address: string): string {
  const m = /^\s*(?:(\d+)\s*:)?\s*(\d+)\s*$/.exec(address);
  return m ? `${Number(m[1] ?? 1)}:${Number(m[2])}` : address.trim();
}

/**
 * Every check of the form, by field, all at once. Besides the form's own
 * rules, a meter whose key is taken or whose registers some tag already reads
 * on the same port is refused here, before anything is stored.
 */
export function checkForm(f: MeterForm, existing: TagMap | null): FieldErrors {
  const e: FieldErrors = {};
  if (!f.model) e.model = t('meter.err.model');
  if (!f.port.trim()) e.port = t('meter.err.port');
  const slave = Number(f.slave);
  if (!/^\d+$/.test(f.slave.trim()) || slave < 1 || slave > 247) e.slave = t('meter.err.slave');
  const used = f.circuits.filter((c) => c.enabled);
  if (used.length === 0) e.circuits = t('meter.err.circuits');
  const multi = f.model ? MODELS[f.model].circuits > 1 : false;
  for (const c of used) if (!c.name.trim()) e[`name${c.circuit}`] = multi ? t('meter.err.circuitName', c.circuit) : t('meter.err.name');
  if (f.model === 'ADL400') {
    if (parseRatio(f.ct) === null) e.ct = t('meter.err.ct');
    if (parseRatio(f.pt) === null) e.pt = t('meter.err.pt');
  }
  if (existing && !e.model && !e.port && !e.slave) {
    const entries = tagEntries(existing);
    const ids = new Set(entries.map(([id]) => id));
    const taken = used.map((c) => meterKey(f.port, slave, multi ? c.circuit : null)).filter((k) => MODELS[f.model as ModelId].points.some((p) => ids.has(`${k}_${p.code}`)));
    if (taken.length > 0) e.slave = t('meter.err.taken', taken.join(', '));
    else {
      const port = f.port.trim().toLowerCase();
      const mine = new Set(generateTags({ ...f, ct: parseRatio(f.ct) === null ? '' : f.ct, pt: parseRatio(f.pt) === null ? '' : f.pt }).map((t) => slaveRegister(String(t.address))));
      const clash = entries.find(([, r]) => text(r.comm_port).toLowerCase() === port && mine.has(slaveRegister(text(r.address))));
      if (clash) e.slave = t('meter.err.address', text(clash[1].address), clash[0]);
    }
  }
  return e;
}

/** The tags of every used circuit and point (the form is assumed checked). */
export function generateTags(f: MeterForm): TagRecord[] {
  if (!f.model) return [];
  const m = MODELS[f.model];
  const slave = Number(f.slave);
  const ct = m.ratios ? (parseRatio(f.ct) ?? 1) : 1;
  const pt = m.ratios ? (parseRatio(f.pt) ?? 1) : 1;
  const multi = m.circuits > 1;
  const out: TagRecord[] = [];
  for (const c of f.circuits) {
    if (!c.enabled) continue;
    const key = meterKey(f.port.trim(), slave, multi ? c.circuit : null);
    // The description is stored with the tag and read back by the registered-meter list: not translated.
    const desc = [`전력량계 ${m.id}`, `국번 ${slave}`];
    if (multi) desc.push(`회로 ${c.circuit}`);
    if (m.ratios) desc.push(`CT비 ${f.ct.trim() || '1'}`, `PT비 ${f.pt.trim() || '1'}`);
    for (const p of m.points) {
      if (p.extra && !f.extra) continue;
      const tag: TagRecord = {
        id: `${key}_${p.code}`,
        name: `${c.name.trim()} ${p.caption}`,
        type: 'AI',
        address: `${slave}:${40001 + m.circuitStart(c.circuit) + p.offset}`,
        unit: p.unit,
        data_type: p.type || 'Float32',
        comm_port: f.port.trim(),
        description: desc.join(' · '),
        value: '0',
        mobileExpose: true,
      };
      const expr = readExprOf(p, ct, pt);
      if (expr) tag.readExpr = expr;
      if (p.code === 'kw' && c.category !== 'none') tag.bemsCategory = c.category;
      out.push(tag);
    }
  }
  return out;
}

export interface MeterMeta {
  meterKey: string;
  equipment: string;
  system: string;
  zone: string;
  category: string;
}

export function metersOfForm(f: MeterForm): MeterMeta[] {
  if (!f.model) return [];
  const multi = MODELS[f.model].circuits > 1;
  return f.circuits
    .filter((c) => c.enabled)
    .map((c) => ({ meterKey: meterKey(f.port.trim(), Number(f.slave), multi ? c.circuit : null), equipment: c.name.trim(), system: c.system.trim(), zone: c.zone.trim(), category: c.category }));
}

export interface RegisteredMeter {
  key: string;
  name: string;
  model: string;
  port: string;
  ct: string;
  pt: string;
  /** code -> tag id */
  points: Record<string, string>;
}

const METER_TAG = /^(pm_[A-Za-z0-9]+_\d+(?:_c\d+)?)_([a-z]+)$/;

/** The meters of the tag map, by their "pm_…" tag ids; the kw tag names the meter. */
export function registeredMeters(tags: TagMap): RegisteredMeter[] {
  const by = new Map<string, RegisteredMeter>();
  for (const [id, r] of tagEntries(tags)) {
    const m = METER_TAG.exec(id);
    if (!m) continue;
    const meter = by.get(m[1]) ?? { key: m[1], name: m[1], model: '', port: '', ct: '', pt: '', points: {} };
    meter.points[m[2]] = id;
    if (m[2] === 'kw') {
      const desc = text(r.description);
      meter.name = text(r.name).replace(/\s*유효전력$/, '') || m[1];
      meter.model = /전력량계 (\S+)/.exec(desc)?.[1] ?? '';
      meter.ct = /CT비 (\S+)/.exec(desc)?.[1] ?? '';
      meter.pt = /PT비 (\S+)/.exec(desc)?.[1] ?? '';
      meter.port = text(r.comm_port);
    }
    by.set(m[1], meter);
  }
  return [...by.values()].filter((m) => m.points.kw).sort((a, b) => a.key.localeCompare(b.key));
}

/** The warning when the meter's own ratio registers differ from the registered ratios. */
export function ratioMismatch(m: RegisteredMeter, values: Record<string, unknown>): string | null {
  if (!m.points.ct || !m.points.pt) return null;
  const ownCt = Number(values[m.points.ct]);
  const ownPt = Number(values[m.points.pt]);
  // Zero is what a tag holds before its first read, not a ratio.
  if (!(ownCt > 0) || !(ownPt > 0)) return null;
  const ct = parseRatio(m.ct) ?? 1;
  const pt = parseRatio(m.pt) ?? 1;
  if (Math.abs(ct - ownCt) < 1e-9 && Math.abs(pt - ownPt) < 1e-9) return null;
  return t('meter.ratioMismatch', m.ct || '1', m.pt || '1', ownCt, ownPt);
}
