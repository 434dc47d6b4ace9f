// The peak demand view's decisions as pure functions: limit and warning
// level, stage and load-state texts, today's window bars, the window chart's
// scale, the control-tag choices, the peak tags, and the settings' checks.
import type { PeakBlock, PeakConfig, PeakLoad, PeakStatus } from '../../api/energy';
import type { TagMap, TagRecord } from '../../api/tags';
import { fixed, hhmm, mmss } from '../energy/numbers';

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
  return `한계 = 목표 × (1 − 여유율) = ${fixed(limitOf(c))}kW, 주의는 한계의 ${c.warnPct}% = ${fixed(warningOf(c))}kW부터입니다.`;
}

const STAGES: Record<number, string> = { 0: '정상', 1: '주의', 2: '초과 예상', 9: '수전 계량기 값 끊김' };

export function stageText(status: Pick<PeakStatus, 'live' | 'active'> | null, enabled: boolean): string {
  const stage = status?.live?.stage;
  if (status?.live && typeof stage === 'number' && stage in STAGES) return STAGES[stage];
  return enabled ? '설정 필요' : '꺼짐';
}

type Detail = Record<string, unknown>;

/** The state text of a load row of the status. */
export function loadStateText(state: string | undefined, detail: Detail | string | undefined): string {
  const d: Detail = detail && typeof detail === 'object' ? detail : {};
  switch (state) {
    case 'shed': {
      let s = `차단 중 ${mmss(d.sinceSec)}`;
      if (d.confirmed === false) s += ' (반영 확인 중)';
      if (d.returning === true || d.removed === true) {
        s += d.removed === true ? ' · 목록에서 빠져 복귀 대기' : ' · 복귀 대기';
        if (typeof d.waitSec === 'number' && d.waitSec > 0) s += ` (최소 정지 시간 ${mmss(d.waitSec)} 남음)`;
      }
      return s;
    }
    case 'ready':
      return '운전 중 (차단 가능)';
    case 'already':
      return '이미 차단 값 (꺼져 있음)';
    case 'hold':
      return `${Math.ceil(numOr(d.holdSec, 0) / 60)}분 동안 제외 (직접 조작했거나 쓰기 실패)`;
    case 'unknown':
      return '태그 값을 모름 (제어 태그 확인)';
    case 'input':
      return '입력 태그라 쓰지 않음 (출력 태그로 바꾸세요)';
    case 'check':
      return '피크 관리가 멈춰 있던 동안 차단된 채 남음 · 직접 확인하고 켜세요';
    default:
      return '허용 안 함';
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
  if (bars.length === 0) return '아직 끝난 구간이 없습니다.';
  const top = bars.reduce((a, b) => (b.kw > a.kw ? b : a));
  return `오늘 최대 ${fixed(top.kw)}kW (${top.label}) · 한계(빨간 점선)를 넘은 구간 ${bars.filter((b) => b.over).length}개`;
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
  const t = all.find((x) => x.id === tagId.trim());
  if (!t) return '저장된 태그 중에 없습니다';
  if (INPUT_TYPES.includes(t.type)) return `입력 태그(${t.type})에는 쓰지 않습니다. 출력 태그를 고르세요`;
  return null;
}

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
  if (c.mainMeter && meters && !meters.includes(c.mainMeter)) e.mainMeter = '수전 계량기는 등록된 계량기 중에서 골라야 합니다.';
  if (!Number.isFinite(c.targetKw) || c.targetKw < 0) e.targetKw = '목표 전력은 0 이상이어야 합니다.';
  if (!Number.isFinite(c.marginPct) || c.marginPct < 0 || c.marginPct > 50) e.marginPct = '여유율은 0~50% 사이여야 합니다.';
  if (!Number.isFinite(c.warnPct) || c.warnPct < 50 || c.warnPct > 100) e.warnPct = '주의 기준은 50~100% 사이여야 합니다.';
  if (c.enabled && (!c.mainMeter || !(c.targetKw > 0))) e[c.mainMeter ? 'targetKw' : 'mainMeter'] ??= '사용하려면 수전 계량기와 목표 전력을 넣어야 합니다.';
  const tags = new Set<string>();
  c.loads.forEach((l, i) => {
    const label = l.name.trim() || `${i + 1}번째 차단 대상`;
    if (!l.name.trim()) e[`loads.${i}.name`] = `${label}의 설비 이름을 넣으세요.`;
    else if (!l.tagId.trim()) e[`loads.${i}.tagId`] = `${label}: 제어 태그를 넣으세요.`;
    else if (tags.has(l.tagId.trim())) e[`loads.${i}.tagId`] = `${label}: 같은 제어 태그(${l.tagId.trim()})가 두 번 들어 있습니다.`;
    else if (!Number.isFinite(l.kw) || l.kw < 0) e[`loads.${i}.kw`] = `${label}: 예상 절감 전력은 0 이상이어야 합니다.`;
    else if (l.minOffSec > l.maxOffSec) e[`loads.${i}.minOffSec`] = `${label}: 최소 정지 시간이 최대 차단 시간보다 길 수 없습니다.`;
    else if (!l.activeFrom.trim() !== !l.activeTo.trim()) e[`loads.${i}.active`] = `${label}: 적용 시간은 시작과 끝을 같이 넣거나 둘 다 비우세요.`;
    tags.add(l.tagId.trim());
  });
  return e;
}

/** The field a refusal of the server speaks of (its message names it), else the form as a whole. */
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
