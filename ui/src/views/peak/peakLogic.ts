// The peak demand view's decisions as pure functions: limit and warning
// level, stage and load-state texts, today's window bars, the window chart's
// scale, the control-tag choices, the peak tags, and the settings' checks.
import type { PeakBlock, PeakConfig, PeakLoad, PeakStatus } from '../../api/energy';
import type { TagMap, TagRecord } from '../../api/tags';
import { t, type MessageKey } from '../../messages';
import { fixed, hhmm, mmss } from '../energy/numbers';
import '../../messages/energy';

export const DEFAULT_CONFIG: PeakConfig = {
  enabled: false,
  mainMeter: '',
  targetKw: 0,
  marginPct: 5,
  warnPct: 90,
  useSliding: true,
  controlEnabled: false,
  loads: [],
};

export function randomId(): string {
  const chars = '0123456789abcdefghijklmnopqrstuvwxyz';
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => chars[b % 36]).join('');
}

export function newLoad(): PeakLoad {
  return { id: randomId(), name: '', tagId: '', shedValue: 0, kw: 0, minOffSec: 300, minOnSec: 300, maxOffSec: 1800, enabled: true, mode: 'off', activeFrom: '', activeTo: '' };
}

const numOr = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const strOr = (v: unknown) => (typeof v === 'string' ? v : '');

/** A settings object of the server made whole with the defaults. */
export function configOf(c: Partial<PeakConfig> | undefined): PeakConfig {
  const d = DEFAULT_CONFIG;
  const loads = Array.isArray(c?.loads) ? c.loads : [];
  return {
    enabled: typeof c?.enabled === 'boolean' ? c.enabled : d.enabled,
    mainMeter: strOr(c?.mainMeter),
    targetKw: numOr(c?.targetKw, d.targetKw),
    marginPct: numOr(c?.marginPct, d.marginPct),
    warnPct: numOr(c?.warnPct, d.warnPct),
    useSliding: typeof c?.useSliding === 'boolean' ? c.useSliding : d.useSliding,
    controlEnabled: typeof c?.controlEnabled === 'boolean' ? c.controlEnabled : d.controlEnabled,
    loads: loads.map((l) => {
      const n = newLoad();
      return {
        ...n,
        ...l,
        id: strOr(l.id) || n.id,
        name: strOr(l.name),
        tagId: strOr(l.tagId),
        mode: l.mode === 'setpoint' || l.mode === 'limit' ? l.mode : 'off',
        activeFrom: strOr(l.activeFrom),
        activeTo: strOr(l.activeTo),
      };
    }),
  };
}

export function limitOf(c: Pick<PeakConfig, 'targetKw' | 'marginPct'>): number {
  return c.targetKw * (1 - c.marginPct / 100);
}

export function warningOf(c: Pick<PeakConfig, 'targetKw' | 'marginPct' | 'warnPct'>): number {
  return (limitOf(c) * c.warnPct) / 100;
}

export function limitText(c: PeakConfig): string {
  return t('peak.limitText', fixed(limitOf(c)), c.warnPct, fixed(warningOf(c)));
}

const STAGES: Record<number, MessageKey> = { 0: 'peak.stage.0', 1: 'peak.stage.1', 2: 'peak.stage.2', 9: 'peak.stage.9' };

export function stageText(status: Pick<PeakStatus, 'live' | 'active'> | null, enabled: boolean): string {
  const stage = status?.live?.stage;
  if (status?.live && typeof stage === 'number' && stage in STAGES) return t(STAGES[stage]);
  return enabled ? t('peak.stage.setup') : t('peak.stage.off');
}

type Detail = Record<string, unknown>;

/** The state text of a load row of the status. */
export function loadStateText(state: string | undefined, detail: Detail | string | undefined): string {
  const d: Detail = detail && typeof detail === 'object' ? detail : {};
  switch (state) {
    case 'shed': {
      let s = t('peak.load.shed', mmss(d.sinceSec));
      if (d.confirmed === false) s += t('peak.load.unconfirmed');
      if (d.returning === true || d.removed === true) {
        s += d.removed === true ? t('peak.load.removed') : t('peak.load.returning');
        if (typeof d.waitSec === 'number' && d.waitSec > 0) s += t('peak.load.wait', mmss(d.waitSec));
      }
      return s;
    }
    case 'ready':
      return t('peak.load.ready');
    case 'already':
      return t('peak.load.already');
    case 'hold':
      return t('peak.load.hold', Math.ceil(numOr(d.holdSec, 0) / 60));
    case 'unknown':
      return t('peak.load.unknown');
    case 'input':
      return t('peak.load.input');
    case 'check':
      return t('peak.load.check');
    default:
      return t('peak.load.excluded');
  }
}

export interface DayBar {
  label: string;
  kw: number;
  limit: number;
  over: boolean;
}

/** One bar per finished window of today; red when its average reached its limit. */
export function dayBars(blocks: readonly PeakBlock[], currentStart: string | undefined): DayBar[] {
  return blocks
    .filter((b) => b.windowStart !== currentStart && typeof b.demandKw === 'number' && Number.isFinite(b.demandKw))
    .map((b) => ({ label: hhmm(b.windowStart), kw: b.demandKw as number, limit: b.limitKw, over: b.limitKw > 0 && (b.demandKw as number) >= b.limitKw }));
}

export function dayHeadline(bars: readonly DayBar[]): string {
  if (bars.length === 0) return t('peak.day.none');
  const top = bars.reduce((a, b) => (b.kw > a.kw ? b : a));
  return t('peak.day.headline', fixed(top.kw), top.label, bars.filter((b) => b.over).length);
}

/** The window chart's top: 1.1 × the largest of the target, the powers and the predictions. */
export function chartTop(target: number, series: ReadonlyArray<{ kw?: number | null; predicted?: number | null }>): number {
  let m = Number.isFinite(target) ? target : 0;
  for (const p of series) {
    if (typeof p.kw === 'number' && Number.isFinite(p.kw)) m = Math.max(m, p.kw);
    if (typeof p.predicted === 'number' && Number.isFinite(p.predicted)) m = Math.max(m, p.predicted);
  }
  return m > 0 ? m * 1.1 : 1;
}

const OUTPUT_TYPES = ['BO', 'AO', 'DO', 'BD', 'AD', 'BV', 'AV', 'VD', 'VA'];
const INPUT_TYPES = ['AI', 'BI', 'DI'];

export interface TagInfo {
  id: string;
  name: string;
  type: string;
}

/** Every tag of the type groups whose names are two to four capital letters. */
export function typedTags(tags: TagMap | null): TagInfo[] {
  const out: TagInfo[] = [];
  for (const [group, list] of Object.entries(tags ?? {})) {
    if (!/^[A-Z]{2,4}$/.test(group)) continue;
    for (const [id, r] of Object.entries(list ?? {})) {
      const rec = r as TagRecord;
      out.push({ id: String(rec.id ?? rec.key ?? id), name: String(rec.name ?? id), type: String(rec.type ?? group).toUpperCase() });
    }
  }
  return out;
}

/** The tags a load may switch: output types, not the peak tags themselves. */
export function controlChoices(all: readonly TagInfo[]): TagInfo[] {
  return all.filter((t) => OUTPUT_TYPES.includes(t.type) && !t.id.startsWith('peak_'));
}

/** The mark of a chosen control tag: an input type, or one the tag list lacks. */
export function controlTagMark(tagId: string, all: readonly TagInfo[] | null): string | null {
  if (!tagId.trim() || !all) return null;
  const tag = all.find((x) => x.id === tagId.trim());
  if (!tag) return t('peak.tag.missing');
  if (INPUT_TYPES.includes(tag.type)) return t('peak.tag.input', tag.type);
  return null;
}

// The peak tags' names and description are stored in the project: not translated.
export const PEAK_TAGS: ReadonlyArray<{ id: string; name: string; unit: string }> = [
  { id: 'peak_now_kw', name: '피크 지금 전력', unit: 'kW' },
  { id: 'peak_predicted_kw', name: '피크 구간 끝 예측', unit: 'kW' },
  { id: 'peak_limit_kw', name: '피크 한계', unit: 'kW' },
  { id: 'peak_ratio', name: '피크 한계 대비', unit: '%' },
  { id: 'peak_stage', name: '피크 단계 (0 정상, 1 주의, 2 초과 예상, 9 값 끊김)', unit: '' },
];

/** The peak tags not yet in the tag list, as records to post. */
export function missingPeakTags(tags: TagMap): TagRecord[] {
  const have = new Set<string>();
  for (const list of Object.values(tags ?? {})) for (const [id, r] of Object.entries(list ?? {})) have.add(String((r as TagRecord).id ?? id));
  return PEAK_TAGS.filter((p) => !have.has(p.id)).map((p) => ({
    id: p.id,
    name: p.name,
    type: 'VA',
    address: 'VA:virtual',
    value: '0',
    unit: p.unit,
    description: '피크 관리가 계산해 넣는 값',
    mobileExpose: true,
  }));
}

export type ConfigErrors = Partial<Record<string, string>>;

/** The checks the server makes, by field, so a refusal names where to look. */
export function checkConfig(c: PeakConfig, meters: readonly string[] | null): ConfigErrors {
  const e: ConfigErrors = {};
  if (c.mainMeter && meters && !meters.includes(c.mainMeter)) e.mainMeter = t('peak.err.mainMeter');
  if (!Number.isFinite(c.targetKw) || c.targetKw < 0) e.targetKw = t('peak.err.targetKw');
  if (!Number.isFinite(c.marginPct) || c.marginPct < 0 || c.marginPct > 50) e.marginPct = t('peak.err.marginPct');
  if (!Number.isFinite(c.warnPct) || c.warnPct < 50 || c.warnPct > 100) e.warnPct = t('peak.err.warnPct');
  if (c.enabled && (!c.mainMeter || !(c.targetKw > 0))) e[c.mainMeter ? 'targetKw' : 'mainMeter'] ??= t('peak.err.enable');
  const tags = new Set<string>();
  c.loads.forEach((l, i) => {
    const label = l.name.trim() || t('peak.err.nth', i + 1);
    if (!l.name.trim()) e[`loads.${i}.name`] = t('peak.err.loadName', label);
    else if (!l.tagId.trim()) e[`loads.${i}.tagId`] = t('peak.err.loadTag', label);
    else if (tags.has(l.tagId.trim())) e[`loads.${i}.tagId`] = t('peak.err.loadTwice', label, l.tagId.trim());
    else if (!Number.isFinite(l.kw) || l.kw < 0) e[`loads.${i}.kw`] = t('peak.err.loadKw', label);
    else if (l.minOffSec > l.maxOffSec) e[`loads.${i}.minOffSec`] = t('peak.err.loadMinOff', label);
    else if (!l.activeFrom.trim() !== !l.activeTo.trim()) e[`loads.${i}.active`] = t('peak.err.loadActive', label);
    tags.add(l.tagId.trim());
  });
  return e;
}

/** The field a refusal of the server speaks of (its Korean message names it), else the form as a whole. */
export function fieldOfRefusal(message: string, c: PeakConfig): string {
  if (message.startsWith('수전 계량기')) return 'mainMeter';
  if (message.startsWith('목표 전력')) return 'targetKw';
  if (message.startsWith('여유율')) return 'marginPct';
  if (message.startsWith('주의 기준')) return 'warnPct';
  if (message.startsWith('사용하려면')) return c.mainMeter ? 'targetKw' : 'mainMeter';
  for (let i = 0; i < c.loads.length; i++) {
    const l = c.loads[i];
    const label = l.name.trim() || `${i + 1}번째 차단 대상`;
    if (!message.startsWith(`${label}:`) && !message.startsWith(`${label}의`)) continue;
    if (message.includes('설비 이름')) return `loads.${i}.name`;
    if (message.includes('제어 태그')) return `loads.${i}.tagId`;
    if (message.includes('예상 절감')) return `loads.${i}.kw`;
    if (message.includes('쓸 값')) return `loads.${i}.shedValue`;
    if (message.includes('최소 정지') || message.includes('최대 차단')) return `loads.${i}.minOffSec`;
    if (message.includes('적용 시간')) return `loads.${i}.active`;
    if (message.includes('동작')) return `loads.${i}.mode`;
    return `loads.${i}.name`;
  }
  return 'form';
}

export function moveLoad(loads: readonly PeakLoad[], i: number, by: -1 | 1): PeakLoad[] {
  const j = i + by;
  if (j < 0 || j >= loads.length) return [...loads];
  const out = [...loads];
  [out[i], out[j]] = [out[j], out[i]];
  return out;
}

export const WINDOW_SEC = 900;

/** The 15-minute window holding local time `ms`: its start (HH:MM), the seconds gone and the seconds left. */
export function windowAt(ms: number): { start: string; elapsedSec: number; remainingSec: number } {
  const d = new Date(ms);
  const sec = d.getMinutes() * 60 + d.getSeconds() + d.getMilliseconds() / 1000;
  const elapsed = sec % WINDOW_SEC;
  const startMin = d.getMinutes() - (d.getMinutes() % 15);
  return { start: `${String(d.getHours()).padStart(2, '0')}:${String(startMin).padStart(2, '0')}`, elapsedSec: elapsed, remainingSec: WINDOW_SEC - elapsed };
}
