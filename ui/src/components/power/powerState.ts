// The rules of the single-line power symbols: the state a symbol shows (live
// in monitoring, the set mock value in the editor), how a breaker reads it,
// the colour of the lines it feeds, and the texts of the panel's widgets (the
// clock, the outdoor reading and the meter table of the page's breakers).
import { t, type MessageKey } from '../../messages';
import { boundTag, num, type PageComponent } from '../../pages/model';
import type { DrawContext } from '../types';

/** The types with a detail window and metering roles. */
export const BREAKERS = ['PowerVCB', 'PowerACB', 'PowerFeederVCB'] as const;
export const METERED = [...BREAKERS, 'PowerTransformer'] as const;
/** The types that open the detail window, and have a default caption. */
export const CAPTIONED = [...METERED, 'PowerLBS'] as const;

/** The measurements of a metered feeder. */
export const METERING = ['vR', 'vS', 'vT', 'iR', 'iS', 'iT', 'pf', 'freq', 'kw', 'kwh', 'kvar', 'kvarh'] as const;
export const BREAKER_ROLES = ['sts', 'action', ...METERING, 'ocr', 'ovgr', 'local'] as const;

/** Red for a live line, the same in both themes so an operator reads it alike. */
export const ENERGISED = '#dc2626';
export const NO_VALUE = '#6b7280';
/** A line without a reading is drawn dashed. */
export const UNKNOWN_DASH = [3, 3];

/**
 * The state value a symbol shows: in monitoring the first bound of `sts`,
 * `action`, `val` (the transformer: `sts` only), in the editor `mockValue`;
 * null when there is none.
 */
export function powerState(c: PageComponent, ctx: Pick<DrawContext, 'monitoring' | 'read'>): number | null {
  // The transformer's mock value is a temperature, not a state.
  if (!ctx.monitoring) return c.type === 'PowerTransformer' ? null : num(c.mockValue);
  const roles = c.type === 'PowerTransformer' ? ['sts'] : ['sts', 'action', 'val'];
  const role = roles.find((r) => boundTag(c, r));
  return role ? num(ctx.read(role)) : null;
}

export type BreakerState = 'trip' | 'close' | 'open' | 'unknown';

export function breakerState(v: number | null): BreakerState {
  if (v === null) return 'unknown';
  return v === 2 ? 'trip' : v === 1 ? 'close' : 'open';
}

export const BREAKER_LOOK: Readonly<Record<BreakerState, { text: string; colour: string }>> = {
  trip: { text: 'TRIP', colour: '#f59e0b' },
  close: { text: 'CLOSE', colour: '#dc2626' },
  open: { text: 'OPEN', colour: '#16a34a' },
  unknown: { text: '-', colour: NO_VALUE },
};

/** The colour of a line: red when energised, else the theme's idle grey. */
export function lineColour(energised: boolean, dark: boolean): string {
  return energised ? ENERGISED : dark ? '#475569' : '#94a3b8';
}

/** The caption a symbol draws: its label, else the type's default. */
export function powerCaption(c: PageComponent): string {
  if (typeof c.label === 'string' && c.label !== '') return c.label;
  return (CAPTIONED as readonly string[]).includes(c.type) ? t(`components.power.caption.${c.type}` as MessageKey) : c.type;
}

/** A reading with at most `decimals` decimals; "-" without a value. */
export function reading(v: unknown, decimals: number): string {
  const n = num(v);
  if (n === null) return '-';
  // Rounded half away from zero first: toFixed alone shows 0.95 as "0.9".
  const f = 10 ** decimals;
  return (Math.round(Math.abs(n) * f) / f * Math.sign(n)).toFixed(decimals);
}

/** The transformer's winding temperature: live `temp` in monitoring, `mockValue` in the editor; null when none. */
export function windingTemp(c: PageComponent, ctx: Pick<DrawContext, 'monitoring' | 'read'>): string | null {
  const v = ctx.monitoring ? ctx.read('temp') : c.mockValue;
  const n = num(v);
  return n === null ? null : `${Math.round(n * 10) / 10}℃`;
}

export type LampState = 'normal' | 'alarm' | 'unknown';

/** The power status lamp: green with its label, red with its alarm label, grey when unknown (the editor shows the label). */
export function statusLamp(c: PageComponent, state: number | null, monitoring: boolean): { state: LampState; colour: string; text: string } {
  const label = typeof c.label === 'string' && c.label !== '' ? c.label : t('components.power.lamp.normal');
  if (state === null) return { state: 'unknown', colour: '#9ca3af', text: monitoring ? t('components.power.lamp.unknown') : label };
  if (state === 0) return { state: 'alarm', colour: '#ef4444', text: typeof c.alarmLabel === 'string' && c.alarmLabel !== '' ? c.alarmLabel : t('components.power.lamp.alarm') };
  return { state: 'normal', colour: '#22c55e', text: label };
}

const two = (n: number) => String(n).padStart(2, '0');

/** The clock's date and time lines in local time. */
export function clockTexts(at: Date): { date: string; time: string } {
  return { date: `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`, time: `${two(at.getHours())}:${two(at.getMinutes())}` };
}

/** Hand angles in degrees from twelve o'clock. */
export function handAngles(at: Date): { hour: number; minute: number; second: number } {
  const s = at.getSeconds();
  const m = at.getMinutes() + s / 60;
  return { hour: ((at.getHours() % 12) + m / 60) * 30, minute: m * 6, second: s * 6 };
}

const shown = (v: unknown) => {
  const n = num(v);
  return n === null ? '-' : String(Math.round(n * 10) / 10);
};

export function weatherTexts(read: (role: string) => unknown): { temp: string; humidity: string } {
  return { temp: t('components.power.weather.temp', shown(read('val'))), humidity: t('components.power.weather.humidity', shown(read('val2'))) };
}

export interface MeterRow {
  name: string;
  v: string;
  a: string;
  pf: string;
  kw: string;
}

const METER_ROLES = ['vR', 'iR', 'pf', 'kw'];

/**
 * One row per breaker or transformer of the page that binds any of `vR`,
 * `iR`, `pf`, `kw`, in reading order (by y, then x); `read` gives a role's
 * live value of a component.
 */
export function meterRows(components: readonly PageComponent[], read: (c: PageComponent, role: string) => unknown): MeterRow[] {
  return components
    .filter((c) => (METERED as readonly string[]).includes(c.type) && METER_ROLES.some((r) => boundTag(c, r)))
    .sort((a, b) => a.y - b.y || a.x - b.x)
    .map((c) => ({
      name: typeof c.label === 'string' && c.label !== '' ? c.label : c.type,
      v: reading(read(c, 'vR'), 0),
      a: reading(read(c, 'iR'), 1),
      pf: reading(read(c, 'pf'), 1),
      kw: reading(read(c, 'kw'), 1),
    }));
}

/** Rows the table was given in its settings, shown instead of the collected ones. */
export function configuredRows(c: PageComponent): MeterRow[] | null {
  if (!Array.isArray(c.rows)) return null;
  const cell = (v: unknown, d: number) => (typeof v === 'string' ? v : reading(v, d));
  return (c.rows as unknown[])
    .filter((r): r is Record<string, unknown> => !!r && typeof r === 'object')
    .map((r) => ({ name: String(r.name ?? ''), v: cell(r.v, 0), a: cell(r.a, 1), pf: cell(r.pf, 1), kw: cell(r.kw, 1) }));
}

export const METER_HEADER_H = 28;
export const METER_ROW_MIN = 18;
export const METER_ROW_MAX = 26;
/** Column shares of the width: equipment, voltage, current, power factor, active power. */
export const METER_COLUMNS = [0.34, 0.16, 0.16, 0.16, 0.18] as const;

/**
 * How the table lays out `n` rows in height `h`: the row height (18 to 26),
 * how many rows show, and how many are summarised in the last line.
 */
export function meterLayout(n: number, h: number): { rowH: number; shown: number; hidden: number } {
  const body = Math.max(0, h - METER_HEADER_H);
  if (n === 0) return { rowH: METER_ROW_MAX, shown: 0, hidden: 0 };
  const rowH = Math.min(METER_ROW_MAX, Math.max(METER_ROW_MIN, body / n));
  const fit = Math.floor(body / rowH + 1e-9);
  if (fit >= n) return { rowH, shown: n, hidden: 0 };
  // The last line that fits tells how many more there are.
  const shown = Math.max(0, fit - 1);
  return { rowH, shown, hidden: n - shown };
}

export function meterHeaders(): string[] {
  return [t('components.power.meter.name'), t('components.power.meter.v'), t('components.power.meter.a'), t('components.power.meter.pf'), t('components.power.meter.kw')];
}

export function meterMoreText(hidden: number): string {
  return t('components.power.meter.more', hidden);
}

/** The detail window's title: `detailTitle`, else "<caption> 단선결선도". */
export function detailTitle(c: PageComponent): string {
  return typeof c.detailTitle === 'string' && c.detailTitle !== '' ? c.detailTitle : t('components.power.detail.title', powerCaption(c));
}

export type DetailButton = 'on' | 'off' | 'reset';

/**
 * What a button of the detail window writes: "투입 (ON)" 1 and "개방 (OFF)" 0
 * to `action`, else `sts`; "RESET" 0 to `ocr`. `tagIds` are the component's
 * bound roles after prefix substitution; a missing tag is the error to show.
 */
export function detailWrite(tagIds: Readonly<Record<string, string>>, button: DetailButton): { tagId: string; value: number } | { error: string } {
  if (button === 'reset') return tagIds.ocr ? { tagId: tagIds.ocr, value: 0 } : { error: t('components.power.detail.noOcr') };
  const tagId = tagIds.action ?? tagIds.sts;
  return tagId ? { tagId, value: button === 'on' ? 1 : 0 } : { error: t('components.power.detail.noControl') };
}
