import { describe, expect, it } from 'vitest';
import type { PeakBlock } from '../../api/energy';
import {
  DEFAULT_CONFIG,
  chartTop,
  checkConfig,
  configOf,
  controlChoices,
  controlTagMark,
  dayBars,
  dayHeadline,
  fieldOfRefusal,
  limitOf,
  limitText,
  loadStateText,
  missingPeakTags,
  moveLoad,
  newLoad,
  stageText,
  typedTags,
  warningOf,
  windowAt,
} from './peakLogic';

const block = (start: string, kw: number | null, limit = 950): PeakBlock => ({ windowStart: `2026-12-18 ${start}:00`, demandKw: kw, coveredSec: 900, maxPredictedKw: null, targetKw: 1000, limitKw: limit, stageMax: 0 });

describe('limit and warning', () => {
  it('target 1000 kW, margin 5 %, warning 90 % give 950 and 855', () => {
    const c = { ...DEFAULT_CONFIG, targetKw: 1000, marginPct: 5, warnPct: 90 };
    expect(limitOf(c)).toBe(950);
    expect(warningOf(c)).toBe(855);
    expect(limitText(c)).toBe('한계 = 목표 × (1 − 여유율) = 950.0kW, 주의는 한계의 90% = 855.0kW부터입니다.');
  });
});

describe('day bars and 15-minute windows', () => {
  it('bars the finished windows, red from the limit on, and names the day’s top', () => {
    const bars = dayBars([block('09:00', 900), block('09:15', 950), block('09:30', 951.5), block('09:45', null), block('10:00', 2000)], '2026-12-18 10:00:00');
    expect(bars).toEqual([
      { label: '09:00', kw: 900, limit: 950, over: false },
      { label: '09:15', kw: 950, limit: 950, over: true },
      { label: '09:30', kw: 951.5, limit: 950, over: true },
    ]);
    expect(dayHeadline(bars)).toBe('오늘 최대 951.5kW (09:30) · 한계(빨간 점선)를 넘은 구간 2개');
    expect(dayHeadline([])).toBe('아직 끝난 구간이 없습니다.');
    // Without a limit nothing is red.
    expect(dayBars([block('08:00', 5, 0)], undefined)[0].over).toBe(false);
  });

  it.each([
    ['2026-12-18T09:00:00', '09:00', 0, 900],
    ['2026-12-18T09:14:59', '09:00', 899, 1],
    ['2026-12-18T09:15:00', '09:15', 0, 900],
    ['2026-12-18T23:52:30', '23:45', 450, 450],
  ])('local %s is in the window %s, %s s gone, %s s left', (iso, start, gone, left) => {
    expect(windowAt(new Date(iso).getTime())).toEqual({ start, elapsedSec: gone, remainingSec: left });
  });

  it('scales the window chart to 1.1 × the largest of target, powers and predictions', () => {
    expect(chartTop(1000, [{ kw: 500, predicted: 800 }])).toBeCloseTo(1100);
    expect(chartTop(1000, [{ kw: 500, predicted: 1500 }, { kw: null, predicted: null }])).toBeCloseTo(1650);
    expect(chartTop(0, [])).toBe(1);
  });
});

describe('stages and load states', () => {
  it.each([
    [{ live: { stage: 0 } }, true, '정상'],
    [{ live: { stage: 1 } }, true, '주의'],
    [{ live: { stage: 2 } }, true, '초과 예상'],
    [{ live: { stage: 9 } }, true, '수전 계량기 값 끊김'],
    [{ live: null }, true, '설정 필요'],
    [null, false, '꺼짐'],
  ])('%j (enabled %s) → %s', (s, enabled, text) => expect(stageText(s as never, enabled)).toBe(text));

  it.each([
    ['shed', { sinceSec: 65, confirmed: false }, '차단 중 01:05 (반영 확인 중)'],
    ['shed', { sinceSec: 5, confirmed: true, returning: true, waitSec: 125 }, '차단 중 00:05 · 복귀 대기 (최소 정지 시간 02:05 남음)'],
    ['shed', { sinceSec: 0, confirmed: true, removed: true, waitSec: 0 }, '차단 중 00:00 · 목록에서 빠져 복귀 대기'],
    ['ready', {}, '운전 중 (차단 가능)'],
    ['already', {}, '이미 차단 값 (꺼져 있음)'],
    ['hold', { holdSec: 600 }, '10분 동안 제외 (직접 조작했거나 쓰기 실패)'],
    ['unknown', {}, '태그 값을 모름 (제어 태그 확인)'],
    ['input', {}, '입력 태그라 쓰지 않음 (출력 태그로 바꾸세요)'],
    ['check', {}, '피크 관리가 멈춰 있던 동안 차단된 채 남음 · 직접 확인하고 켜세요'],
    ['excluded', {}, '허용 안 함'],
  ])('%s %j', (state, detail, text) => expect(loadStateText(state, detail)).toBe(text));
});

describe('control tags and peak tags', () => {
  const tags = {
    BO: { FAN: { id: 'FAN', name: '팬', type: 'BO' } },
    BI: { DOOR: { id: 'DOOR', name: '문', type: 'BI' } },
    VA: { peak_stage: { id: 'peak_stage', type: 'VA' }, SP: { id: 'SP', type: 'VA' } },
    pages: { X: { id: 'X', type: 'BO' } },
  };
  it('offers output tags but not the peak tags, and marks an input or unknown choice', () => {
    const all = typedTags(tags);
    expect(controlChoices(all).map((t) => t.id).sort()).toEqual(['FAN', 'SP']);
    expect(controlTagMark('DOOR', all)).toBe('입력 태그(BI)에는 쓰지 않습니다. 출력 태그를 고르세요');
    expect(controlTagMark('GONE', all)).toBe('저장된 태그 중에 없습니다');
    expect(controlTagMark('FAN', all)).toBeNull();
  });
  it('posts only the peak tags that are missing, as virtual analog tags', () => {
    const missing = missingPeakTags(tags);
    expect(missing.map((t) => t.id)).toEqual(['peak_now_kw', 'peak_predicted_kw', 'peak_limit_kw', 'peak_ratio']);
    expect(missing[0]).toMatchObject({ type: 'VA', address: 'VA:virtual', value: '0', description: '피크 관리가 계산해 넣는 값', name: '피크 지금 전력', unit: 'kW' });
  });
});

describe('settings', () => {
  it('fills a server object with the defaults and gives new rows their defaults', () => {
    expect(configOf({})).toEqual(DEFAULT_CONFIG);
    const l = newLoad();
    expect(l.id).toMatch(/^[0-9a-z]{8}$/);
    expect(l).toMatchObject({ minOffSec: 300, minOnSec: 300, maxOffSec: 1800, enabled: true, mode: 'off', activeFrom: '', activeTo: '' });
    expect(configOf({ loads: [{ ...l, mode: 'weird' as never }] }).loads[0].mode).toBe('off');
  });

  it('checks by field and finds the field a server refusal speaks of', () => {
    const c = { ...DEFAULT_CONFIG, enabled: true, mainMeter: 'pm_X_1', targetKw: 0, marginPct: 60, loads: [{ ...newLoad(), name: '냉동기', tagId: '' }, { ...newLoad(), name: '' }] };
    expect(checkConfig(c, ['pm_X_1'])).toEqual({
      targetKw: '사용하려면 수전 계량기와 목표 전력을 넣어야 합니다.',
      marginPct: '여유율은 0~50% 사이여야 합니다.',
      'loads.0.tagId': '냉동기: 제어 태그를 넣으세요.',
      'loads.1.name': '2번째 차단 대상의 설비 이름을 넣으세요.',
    });
    expect(checkConfig({ ...c, mainMeter: 'pm_Y_1' }, ['pm_X_1']).mainMeter).toBe('수전 계량기는 등록된 계량기 중에서 골라야 합니다.');
    expect(fieldOfRefusal('여유율은 0~50% 사이여야 합니다.', c)).toBe('marginPct');
    expect(fieldOfRefusal('냉동기: 같은 제어 태그(FAN)가 두 번 들어 있습니다.', c)).toBe('loads.0.tagId');
    expect(fieldOfRefusal('냉동기: 최대 차단 시간은 1분 이상이어야 합니다.', c)).toBe('loads.0.minOffSec');
    expect(fieldOfRefusal('저장하지 못했습니다: disk', c)).toBe('form');
  });

  it('moves rows within the list', () => {
    const [a, b] = [newLoad(), newLoad()];
    expect(moveLoad([a, b], 1, -1)).toEqual([b, a]);
    expect(moveLoad([a, b], 0, -1)).toEqual([a, b]);
  });
});
