// The energy report, tariff form and building energy dashboard as pure
// functions: hour ranges typed and shown, the tariff form and its record,
// the report's cards, note and workbook rows, and the dashboard's figures.
import type { BemsData, EnergyReport, Tariff } from '../../api/energy';
import { t, type MessageKey } from '../../messages';
import { fixed, num } from './numbers';
import '../../messages/energy';
import '../../messages/trend';

export const DEFAULT_TARIFF: Tariff = {
  contractKw: 0,
  demandWonPerKw: 0,
  offpeakWon: 0,
  midWon: 0,
  peakWon: 0,
  offpeakHours: [[22, 8]],
  midHours: [
    [8, 15],
    [21, 22],
  ],
  peakHours: [[15, 21]],
};

/** "22~8, 0-6" → [[22, 8], [0, 6]]; pairs that are not two numbers are dropped. */
export function parseHours(text: string): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  for (const part of text.split(',')) {
    const m = /^\s*(\d+(?:\.\d+)?)\s*[–~-]\s*(\d+(?:\.\d+)?)\s*시?\s*$/.exec(part);
    if (m) out.push([Number(m[1]), Number(m[2])]);
  }
  return out;
}

export function hoursText(h: ReadonlyArray<readonly [number, number]>): string {
  return h.map(([a, b]) => `${a}–${b}시`).join(', ');
}

/** The hours as typed in the form (without the "시"). */
export function hoursField(h: ReadonlyArray<readonly [number, number]>): string {
  return h.map(([a, b]) => `${a}–${b}`).join(', ');
}

export interface TariffForm {
  contractKw: string;
  demandWonPerKw: string;
  offpeakWon: string;
  midWon: string;
  peakWon: string;
  offpeakHours: string;
  midHours: string;
  peakHours: string;
}

const AMOUNTS = ['contractKw', 'demandWonPerKw', 'offpeakWon', 'midWon', 'peakWon'] as const;
const BANDS = ['offpeakHours', 'midHours', 'peakHours'] as const;

const pairs = (v: unknown, d: Array<[number, number]>): Array<[number, number]> =>
  Array.isArray(v) ? v.filter((p): p is [number, number] => Array.isArray(p) && p.length === 2 && p.every((x) => typeof x === 'number')).map(([a, b]) => [a, b]) : d;

/** A tariff of the server made whole with the defaults of an empty tariff. */
export function tariffOf(t: Partial<Tariff> | undefined): Tariff {
  const out = { ...DEFAULT_TARIFF };
  for (const k of AMOUNTS) out[k] = typeof t?.[k] === 'number' && Number.isFinite(t[k]) ? (t[k] as number) : 0;
  for (const k of BANDS) out[k] = pairs(t?.[k], DEFAULT_TARIFF[k]);
  return out;
}

export function tariffToForm(t: Tariff): TariffForm {
  const f = {} as TariffForm;
  for (const k of AMOUNTS) f[k] = t[k] === 0 ? '' : String(t[k]);
  for (const k of BANDS) f[k] = hoursField(t[k]);
  return f;
}

export type TariffErrors = Partial<Record<keyof TariffForm | 'form', string>>;

/** The record of a form: empty amounts are 0; an amount that is not a number is an error of its field. */
export function formToTariff(f: TariffForm): { tariff: Tariff; errors: TariffErrors } {
  const errors: TariffErrors = {};
  const out = { ...DEFAULT_TARIFF };
  for (const k of AMOUNTS) {
    const s = f[k].trim().replace(/,/g, '');
    const v = s === '' ? 0 : Number(s);
    if (!Number.isFinite(v) || v < 0) errors[k] = t('energy.err.number');
    out[k] = Number.isFinite(v) ? v : 0;
  }
  for (const k of BANDS) out[k] = parseHours(f[k]);
  return { tariff: out, errors };
}

const TARIFF_FIELD_WORDS: ReadonlyArray<[string, keyof TariffForm]> = [
  ['계약전력', 'contractKw'],
  ['기본요금 단가', 'demandWonPerKw'],
  ['경부하 단가', 'offpeakWon'],
  ['중간부하 단가', 'midWon'],
  ['최대부하 단가', 'peakWon'],
  ['경부하 시간대', 'offpeakHours'],
  ['중간부하 시간대', 'midHours'],
  ['최대부하 시간대', 'peakHours'],
];

/** The field a refusal of the tariff names, else the form. */
export function tariffFieldOfRefusal(message: string): keyof TariffForm | 'form' {
  return TARIFF_FIELD_WORDS.find(([w]) => message.startsWith(w))?.[1] ?? 'form';
}

export interface Card {
  key: string;
  label: string;
  value: string;
}

export function reportCards(r: EnergyReport): Card[] {
  const c = r.current ?? {};
  const k = c.kwh ?? {};
  const kwh = (v: unknown) => `${num(v)} kWh`;
  return [
    { key: 'total', label: t('report.card.total'), value: kwh(k.total) },
    { key: 'offpeak', label: t('report.card.offpeak'), value: kwh(k.offpeak) },
    { key: 'mid', label: t('report.card.mid'), value: kwh(k.mid) },
    { key: 'peak', label: t('report.card.peak'), value: kwh(k.peak) },
    { key: 'demand', label: t('report.card.demand'), value: typeof c.demandKw === 'number' ? `${num(c.demandKw)} kW` : '-' },
    { key: 'won', label: t('report.card.won'), value: r.priced ? t('report.won', num(c.totalWon, 0)) : t('report.unpriced') },
    { key: 'previous', label: t('report.card.previous'), value: kwh(r.previous?.kwh ?? 0) },
    { key: 'yearAgo', label: t('report.card.yearAgo'), value: kwh(r.yearAgo?.kwh ?? 0) },
    { key: 'shed', label: t('report.card.shed'), value: num(r.shedCount ?? 0, 0) },
  ];
}

export function demandNote(r: EnergyReport): string {
  const c = r.current ?? {};
  let s =
    typeof c.demandKw === 'number'
      ? t('report.demand', num(c.demandKw), c.demandMonth ?? r.month ?? '')
      : t('report.noDemand');
  if (!(Number(r.previous?.kwh) > 0)) s += t('report.noPrevious');
  return s;
}

export type Cell = string | number | null;

/** The rows of the sheet "월간" (the workbook's own Korean layout); the won rows are empty when the report is not priced. */
export function monthlyRows(r: EnergyReport): Array<[string, Cell]> {
  const c = r.current ?? {};
  const k = c.kwh ?? {};
  const n = (v: unknown): Cell => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  const won = (v: unknown): Cell => (r.priced ? n(v) : null);
  return [
    ['월', r.month ?? ''],
    ['경부하 kWh', n(k.offpeak)],
    ['중간부하 kWh', n(k.mid)],
    ['최대부하 kWh', n(k.peak)],
    ['합계 kWh', n(k.total)],
    ['사용량 요금(원)', won(c.energyWon)],
    ['요금적용전력(kW)', n(c.demandKw)],
    ['요금적용 월', c.demandMonth ?? ''],
    ['기본요금(원)', won(c.demandWon)],
    ['예상 요금(원)', won(c.totalWon)],
    ['전달 사용량 kWh', n(r.previous?.kwh)],
    ['전년 같은 달 kWh', n(r.yearAgo?.kwh)],
    ['피크 차단 횟수', n(r.shedCount ?? 0)],
  ];
}

export function groupRows(r: EnergyReport): Array<[string, string, Cell]> {
  return (r.current?.groups ?? []).map((g) => [g.system || t('report.unset'), g.zone || t('report.unset'), typeof g.kwh === 'number' ? g.kwh : null]);
}

export function currentMonth(d = new Date()): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
}

export const DASH_CATEGORIES = ['cooling_heating', 'heating_device', 'lighting', 'motive_power', 'other'] as const;
export const CATEGORY_NAMES: Readonly<Record<(typeof DASH_CATEGORIES)[number], MessageKey>> = {
  cooling_heating: 'energy.cat.cooling_heating',
  heating_device: 'energy.cat.heating_device',
  lighting: 'energy.cat.lighting',
  motive_power: 'energy.cat.motive_power',
  other: 'energy.cat.other',
};

export interface Badge {
  text: string;
  over: boolean;
}

/** "목표의 <n>%" (or "예산의 <n>%") against a target, marked over when above it; none without a target. */
export function targetBadge(value: number | undefined | null, target: number | undefined | null, word: 'target' | 'budget' = 'target'): Badge | null {
  if (!(typeof target === 'number' && target > 0) || typeof value !== 'number' || !Number.isFinite(value)) return null;
  const pct = (value / target) * 100;
  return { text: t(word === 'target' ? 'bems.ofTarget' : 'bems.ofBudget', fixed(pct)), over: value > target };
}

/** The note under the cost card: the time-of-use charges, the flat unit price, or how to enter one. */
export function costNote(d: BemsData): string {
  if (d.tariffApplied) return t('bems.costTariff', num(d.energyWon, 0), num(d.demandWon, 0));
  if (typeof d.unitPrice === 'number' && d.unitPrice > 0) return t('bems.costFlat', num(d.unitPrice, 1));
  return t('bems.costNone');
}

/** The monthly chart's two series: this year up to the current month, and last year. */
export function monthlySeries(d: BemsData, month0: number): { months: number[]; thisYear: Array<number | null>; lastYear: Array<number | null> } {
  const cur = d.monthly?.currentYear ?? [];
  const prev = d.monthly?.prevYear ?? [];
  const months = Array.from({ length: 12 }, (_, i) => i + 1);
  return {
    months,
    thisYear: months.map((_, i) => (i <= month0 && typeof cur[i] === 'number' ? cur[i] : null)),
    lastYear: months.map((_, i) => (typeof prev[i] === 'number' ? prev[i] : null)),
  };
}

/** The settings of "목표·단가 설정" as posted: numbers, 0 when empty. */
export function bemsSettingsOf(f: { target_power: string; target_cost: string; unit_price: string }): { values: { target_power: number; target_cost: number; unit_price: number }; errors: Record<string, string> } {
  const errors: Record<string, string> = {};
  const v = (k: keyof typeof f) => {
    const s = f[k].trim().replace(/,/g, '');
    const n = s === '' ? 0 : Number(s);
    if (!Number.isFinite(n) || n < 0) errors[k] = t('energy.err.number');
    return Number.isFinite(n) ? n : 0;
  };
  return { values: { target_power: v('target_power'), target_cost: v('target_cost'), unit_price: v('unit_price') }, errors };
}
