import { describe, expect, it } from 'vitest';
import type { EnergyReport } from '../../api/energy';
import {
  DEFAULT_TARIFF,
  bemsSettingsOf,
  costNote,
  demandNote,
  formToTariff,
  groupRows,
  hoursText,
  monthlyRows,
  monthlySeries,
  parseHours,
  reportCards,
  tariffFieldOfRefusal,
  tariffOf,
  tariffToForm,
  targetBadge,
} from './energyLogic';

describe('tariff form ↔ record', () => {
  it.each([
    ['22~8, 0-6', [[22, 8], [0, 6]]],
    ['22–8', [[22, 8]]],
    ['8-15, x-1, 21~22', [[8, 15], [21, 22]]],
    ['abc', []],
    ['', []],
  ])('hours %j → %j', (text, pairs) => expect(parseHours(text)).toEqual(pairs));

  it('shows hour ranges joined, and round-trips a tariff through the form', () => {
    expect(hoursText(DEFAULT_TARIFF.midHours)).toBe('8–15시, 21–22시');
    const t = { ...DEFAULT_TARIFF, contractKw: 500, peakWon: 190.5, peakHours: [[15, 21]] as Array<[number, number]> };
    const f = tariffToForm(t);
    expect(f).toMatchObject({ contractKw: '500', demandWonPerKw: '', peakWon: '190.5', offpeakHours: '22–8', midHours: '8–15, 21–22' });
    expect(formToTariff(f)).toEqual({ tariff: t, errors: {} });
  });

  it('reads empty amounts as 0, marks a bad one by field, and fills a partial record with the defaults', () => {
    const f = { ...tariffToForm(DEFAULT_TARIFF), midWon: 'x', contractKw: '1,200' };
    const r = formToTariff(f);
    expect(r.errors).toEqual({ midWon: '0 이상의 숫자를 넣으세요.' });
    expect(r.tariff.contractKw).toBe(1200);
    expect(tariffOf({ peakWon: 3 })).toEqual({ ...DEFAULT_TARIFF, peakWon: 3 });
    expect(tariffFieldOfRefusal('중간부하 단가은 0 이상이어야 합니다.')).toBe('midWon');
    expect(tariffFieldOfRefusal('최대부하 시간대는 0~23시에서 시작해 다른 시각에 끝나야 합니다.')).toBe('peakHours');
    expect(tariffFieldOfRefusal('저장하지 못했습니다: x')).toBe('form');
  });
});

const report = (priced: boolean, previous = 0): EnergyReport => ({
  month: '2026-12',
  priced,
  current: { kwh: { offpeak: 10, mid: 20.25, peak: 1234.56, total: 1264.81 }, energyWon: 1000, demandKw: 95.5, demandMonth: '2026-08', demandWon: 2000, totalWon: 3000.4, groups: [{ system: '', zone: 'B1', kwh: 5 }] },
  previous: { kwh: previous },
  yearAgo: { kwh: 7 },
  shedCount: 3,
});

describe('energy report', () => {
  it('shows the cards with at most one decimal and won without decimals', () => {
    expect(Object.fromEntries(reportCards(report(true)).map((c) => [c.key, c.value]))).toEqual({
      total: '1,264.8 kWh',
      offpeak: '10 kWh',
      mid: '20.3 kWh',
      peak: '1,234.6 kWh',
      demand: '95.5 kW',
      won: '3,000원',
      previous: '0 kWh',
      yearAgo: '7 kWh',
      shed: '3',
    });
    expect(reportCards(report(false)).find((c) => c.key === 'won')?.value).toBe('단가 없음');
  });

  it('explains the billing demand and the missing previous month', () => {
    expect(demandNote(report(true, 5))).toBe('요금적용전력 95.5kW (2026-08). 계약전력과 더 큰 값을 기본요금에 씁니다.');
    expect(demandNote({ ...report(true), current: { demandKw: null } })).toBe('끝난 15분 구간이 없어 기본요금의 실측 피크는 없습니다. 전달 자료가 없으면 비교 칸은 0입니다.');
  });

  it('writes the workbook rows, with the won rows empty when not priced', () => {
    const rows = monthlyRows(report(true));
    expect(rows.map((r) => r[0])).toEqual(['월', '경부하 kWh', '중간부하 kWh', '최대부하 kWh', '합계 kWh', '사용량 요금(원)', '요금적용전력(kW)', '요금적용 월', '기본요금(원)', '예상 요금(원)', '전달 사용량 kWh', '전년 같은 달 kWh', '피크 차단 횟수']);
    expect(rows.find((r) => r[0] === '예상 요금(원)')?.[1]).toBe(3000.4);
    const unpriced = Object.fromEntries(monthlyRows(report(false)));
    expect([unpriced['사용량 요금(원)'], unpriced['기본요금(원)'], unpriced['예상 요금(원)']]).toEqual([null, null, null]);
    expect(unpriced['합계 kWh']).toBe(1264.81);
    expect(groupRows(report(true))).toEqual([['(미지정)', 'B1', 5]]);
  });
});

describe('building energy dashboard', () => {
  it('badges a month of 12000 kWh against 10000 as 120.0 % and over', () => {
    expect(targetBadge(12000, 10000)).toEqual({ text: '목표의 120.0%', over: true });
    expect(targetBadge(5000, 10000)).toEqual({ text: '목표의 50.0%', over: false });
    expect(targetBadge(5000, 0)).toBeNull();
  });

  it('names the charges behind the cost', () => {
    expect(costNote({ tariffApplied: true, energyWon: 1200.4, demandWon: 50000 })).toBe('시간대 요금 1,200원 + 기본요금 50,000원');
    expect(costNote({ tariffApplied: false, unitPrice: 120 })).toBe('단가 120원/kWh 적용');
    expect(costNote({})).toContain('단가');
  });

  it('draws this year up to the current month and all of last year', () => {
    const s = monthlySeries({ monthly: { currentYear: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], prevYear: [9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9] } }, 2);
    expect(s.thisYear).toEqual([1, 2, 3, null, null, null, null, null, null, null, null, null]);
    expect(s.lastYear.every((v) => v === 9)).toBe(true);
  });

  it('posts the settings as numbers, 0 when empty', () => {
    expect(bemsSettingsOf({ target_power: '10000', target_cost: '', unit_price: '120.5' })).toEqual({ values: { target_power: 10000, target_cost: 0, unit_price: 120.5 }, errors: {} });
    expect(bemsSettingsOf({ target_power: '-1', target_cost: '', unit_price: '' }).errors).toEqual({ target_power: '0 이상의 숫자를 넣으세요.' });
  });
});
