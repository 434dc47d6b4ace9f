// The full-page dashboards as pure functions: the slots of each type, a
// slot's label, unit and shown text from the component's options and the
// live values, status slots, the active alarms and their summary, and the
// figures some dashboards compute from their slots.
import type { ActiveAlarm } from '../../live/alarmLogic';
import { t, type MessageKey } from '../../messages';
import type { Page, PageComponent } from '../../pages/model';
import { componentsOf } from '../../pages/model';
import '../../messages/energy';

export type DashboardType =
  | '_native_cyber'
  | '_native_matrix'
  | '_native_dystopia_city'
  | '_native_building_twin'
  | '_native_data_core'
  | '_native_apartment'
  | '_native_smart_factory'
  | '_native_tactical_console'
  | '_native_smart_building';

// Default slot labels are the options' defaults, kept with the page: not translated.
export interface SlotDefault {
  label: string;
  unit: string;
}

const m = (label: string, unit = ''): SlotDefault => ({ label, unit });
const numbered = (n: number): SlotDefault[] => Array.from({ length: n }, (_, i) => m(`지표 ${i + 1}`));

export const DASHBOARDS: Readonly<Record<DashboardType, { metrics: readonly SlotDefault[]; statuses: number }>> = {
  _native_cyber: { metrics: [m('대뇌 시스템 부하', '%'), m('메모리 버퍼 용량'), m('네트워크 동기화율', '%')], statuses: 0 },
  _native_matrix: { metrics: [m('TOTAL POWER', 'kW'), m('AVERAGE TEMP', '°C'), m('FACILITY HUMIDITY', '%'), m('PRODUCTION YIELD', '%')], statuses: 6 },
  _native_dystopia_city: { metrics: [m('RAD LEVEL'), m('WIND SPEED'), m('VISIBILITY')], statuses: 0 },
  _native_building_twin: { metrics: [m('NVR STATUS', '%'), m('CAMERA ONLINE', '%'), m('Today Consumption', 'kWh'), m('Water Usage', 'm³')], statuses: 8 },
  _native_data_core: { metrics: numbered(5), statuses: 0 },
  _native_apartment: { metrics: numbered(5), statuses: 0 },
  _native_smart_factory: {
    metrics: [m('시간 가동률', '%'), m('성능 가동률', '%'), m('양품률', '%'), m('계획 수량'), m('생산 수량'), m('불량 수량'), m('지표 7'), m('지표 8')],
    statuses: 8,
  },
  _native_tactical_console: {
    metrics: [m('CORE TEMP', '°C'), m('SYS LOAD', '%'), m('POWER ROUTING', '%'), m('FREQ'), m('OUTPUT', 'kW'), m('RESERVE 1', '%'), m('RESERVE 2', '%')],
    statuses: 1,
  },
  _native_smart_building: { metrics: [], statuses: 0 },
};

export const DASHBOARD_TYPES = Object.keys(DASHBOARDS) as DashboardType[];

export function isDashboard(type: string): type is DashboardType {
  return type in DASHBOARDS;
}

/** The component that takes the whole page over: a dashboard or a web page. */
export function takeoverOf(page: Page | null | undefined): PageComponent | null {
  return componentsOf(page).find((c) => isDashboard(c.type) || c.type === '_plugin_iframe') ?? null;
}

export type Options = Record<string, unknown>;

export function optionsOf(c: PageComponent): Options {
  const o = c.options;
  return o && typeof o === 'object' && !Array.isArray(o) ? (o as Options) : {};
}

const FORMER_LABELS: Partial<Record<DashboardType, readonly string[]>> = {
  _native_cyber: ['loadLabel', 'memLabel', 'syncLabel'],
  _native_dystopia_city: ['data1Label', 'data2Label'],
  _native_building_twin: ['data1Label', 'data2Label'],
};

const text = (v: unknown) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

/** A slot's value: a boolean is 1 or 0; missing or empty is none. */
export function slotValue(raw: unknown): number | string | null {
  if (raw === undefined || raw === null) return null;
  if (typeof raw === 'boolean') return raw ? 1 : 0;
  if (typeof raw === 'number') return Number.isFinite(raw) ? raw : null;
  const s = String(raw).trim();
  if (s === '') return null;
  const n = Number(s);
  return Number.isFinite(n) ? n : s;
}

/** Korean digit grouping with at most 2 decimals; other text unchanged; none "-". */
export function valueText(v: number | string | null): string {
  if (v === null) return '-';
  if (typeof v === 'number') return v.toLocaleString('ko-KR', { maximumFractionDigits: 2 });
  return v;
}

export interface MetricSlot {
  k: number;
  label: string;
  unit: string;
  tag: string;
  value: number | string | null;
  /** The shown text with its unit. */
  text: string;
}

export function metricSlots(type: DashboardType, o: Options, read: (tag: string) => unknown): MetricSlot[] {
  return DASHBOARDS[type].metrics.map((d, i) => {
    const k = i + 1;
    const former = FORMER_LABELS[type]?.[i];
    const label = text(o[`metric${k}Label`]) || (former ? text(o[former]) : '') || d.label;
    const unit = typeof o[`metric${k}Unit`] === 'string' ? (o[`metric${k}Unit`] as string) : d.unit;
    const tag = text(o[`metric${k}Tag`]).trim();
    const value = tag ? slotValue(read(tag)) : null;
    const shown = valueText(value);
    const sep = type === '_native_building_twin' && unit === '%' ? '' : ' ';
    return { k, label, unit, tag, value, text: value !== null && unit ? `${shown}${sep}${unit}` : shown };
  });
}

export type SlotState = 'run' | 'stop' | 'alarm' | 'unknown';
export const STATE_TEXT: Readonly<Record<SlotState, MessageKey>> = { run: 'dash.state.run', stop: 'dash.state.stop', alarm: 'dash.state.alarm', unknown: 'dash.state.unknown' };

export interface StatusSlot {
  k: number;
  label: string;
  tag: string;
  state: SlotState;
}

/** The status slots that have a tag; an active alarm on the tag wins over its value. */
export function statusSlots(type: DashboardType, o: Options, read: (tag: string) => unknown, alarms: readonly DashAlarm[]): StatusSlot[] {
  const out: StatusSlot[] = [];
  for (let k = 1; k <= DASHBOARDS[type].statuses; k++) {
    const tag = text(o[`status${k}Tag`]).trim();
    if (!tag) continue;
    const v = slotValue(read(tag));
    const state: SlotState = alarms.some((a) => a.tag === tag) ? 'alarm' : typeof v !== 'number' ? 'unknown' : v !== 0 ? 'run' : 'stop';
    out.push({ k, label: text(o[`status${k}Label`]).trim() || tag, tag, state });
  }
  return out;
}

export interface DashAlarm {
  id: string;
  tag: string;
  message: string;
  level: 'critical' | 'warning';
  acknowledged: boolean;
  /** ms since the epoch, or null when the time cannot be read. */
  at: number | null;
}

/**
 * "hh:mm:ss" is that UTC time of today, or of yesterday when it would lie
 * more than 60 s ahead of now; other texts are read as dates.
 */
export function alarmTime(time: string | undefined, now: number): number | null {
  if (!time) return null;
  const m = /^\s*(\d{1,2}):(\d{2}):(\d{2})\s*$/.exec(time);
  if (m) {
    const d = new Date(now);
    let t = Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), Number(m[1]), Number(m[2]), Number(m[3]));
    if (t - now > 60000) t -= 86400000;
    return t;
  }
  const t = Date.parse(time);
  return Number.isFinite(t) ? t : null;
}

export function dashAlarms(list: readonly ActiveAlarm[], now: number): DashAlarm[] {
  return list.map((a) => {
    const r = a as ActiveAlarm & { message?: string; name?: string; severity?: string; acknowledged?: boolean };
    return {
      id: a.id,
      tag: a.tag ?? '',
      message: r.message || a.msg || a._originalName || r.name || a.tag || t('dash.alarm'),
      level: a.level === 'Critical' || a._severity === '위험' || r.severity === '위험' ? 'critical' : 'warning',
      acknowledged: !!(a.ack ?? r.acknowledged),
      at: alarmTime(a.time, now),
    };
  });
}

const two = (n: number) => String(n).padStart(2, '0');
export function clockText(ms: number | null): string {
  if (ms === null) return '--:--:--';
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export interface AlarmSummary {
  total: number;
  unacknowledged: number;
  critical: number;
  worst: 'none' | 'critical' | 'warning';
}

export function alarmSummary(alarms: readonly DashAlarm[]): AlarmSummary {
  const critical = alarms.filter((a) => a.level === 'critical').length;
  return { total: alarms.length, unacknowledged: alarms.filter((a) => !a.acknowledged).length, critical, worst: critical > 0 ? 'critical' : alarms.length > 0 ? 'warning' : 'none' };
}

const n = (v: number | string | null): number | null => (typeof v === 'number' ? v : null);

/** Production / plan × 100 with one decimal; "-" without both or with a plan of 0. */
export function planAchievement(plan: number | string | null, production: number | string | null): string {
  const p = n(plan);
  const q = n(production);
  if (p === null || q === null || p === 0) return '-';
  return ((q / p) * 100).toFixed(1);
}

/** Defects / production × 100 with one decimal. */
export function defectRate(defects: number | string | null, production: number | string | null): string {
  const d = n(defects);
  const q = n(production);
  if (d === null || q === null || q === 0) return '-';
  return ((d / q) * 100).toFixed(1);
}

/** A ring's value: the slot clamped to 0..100 (0 without a number). */
export function ringValue(v: number | string | null): number {
  const x = n(v);
  return x === null ? 0 : Math.min(100, Math.max(0, x));
}

/** Each state's share of the listed slots in whole per cent (0 without slots). */
export function stateShares(slots: readonly StatusSlot[]): Record<SlotState, number> {
  const out: Record<SlotState, number> = { run: 0, stop: 0, alarm: 0, unknown: 0 };
  if (slots.length === 0) return out;
  for (const s of ['run', 'stop', 'alarm', 'unknown'] as const) out[s] = Math.round((slots.filter((x) => x.state === s).length / slots.length) * 100);
  return out;
}

export function levelText(worst: AlarmSummary['worst']): string {
  return t(worst === 'critical' ? 'dash.level.critical' : worst === 'warning' ? 'dash.level.warning' : 'dash.level.none');
}

export interface AuditEntry {
  timestamp?: string;
  tag_id?: string;
  action?: string;
  new_value?: unknown;
  status?: string;
  details?: string;
}

export interface LogLine {
  at: number;
  text: string;
  kind: 'alarm' | 'control';
}

function auditStatus(e: AuditEntry): string {
  if (e.status) return e.status;
  try {
    const d = JSON.parse(e.details ?? '{}') as { status?: string };
    return d.status ?? '';
  } catch {
    return '';
  }
}

/** The hub's event log: active alarms and control audit entries, newest first, at most 50. */
export function hubLog(alarms: readonly DashAlarm[], audit: readonly AuditEntry[]): LogLine[] {
  const lines: LogLine[] = alarms.map((a) => ({ at: a.at ?? 0, text: t('dash.log.alarm', a.message), kind: 'alarm' as const }));
  for (const e of audit) {
    const status = auditStatus(e);
    const result = t(status === 'normal' || status === 'success' ? 'dash.log.ok' : status === 'blocked' ? 'dash.log.blocked' : 'dash.log.warn');
    const at = Date.parse(String(e.timestamp ?? '').replace(' ', 'T'));
    lines.push({ at: Number.isFinite(at) ? at : 0, text: t('dash.log.control', e.tag_id ?? '', e.action ?? '', e.new_value ?? '', result), kind: 'control' });
  }
  return lines.sort((a, b) => b.at - a.at).slice(0, 50);
}

/** The hub's navigation target: a view for the known names, else a page id. */
export function navTarget(target: string): { view: string } | { page: string } | null {
  const t = target.trim();
  if (!t) return null;
  return ['trend', 'schedule', 'reports', 'bems'].includes(t) ? { view: t } : { page: t };
}

/** Only http and https addresses load in a plug-in page. */
export function safeFrameUrl(url: unknown): string | null {
  if (typeof url !== 'string' || !url.trim()) return null;
  try {
    const u = new URL(url.trim());
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : null;
  } catch {
    return null;
  }
}
