import { describe, expect, it } from 'vitest';
import { airState, analyse, candidates, coil, enthalpy, es, fromPx, humidityRatio, mixedAir, operatingMode, PRESETS, ratioAtEnthalpy, relativeHumidity, resolveInputs, toPx, unitTags, type ModeId } from './psychroLogic';

describe('moist air formulas', () => {
  it.each<[string, number, number, number]>([
    ['es(20)', es(20), 23.38, 2],
    ['es(0)', es(0), 6.1121, 4],
    ['es(-10) over ice', es(-10), 2.5995, 3],
    ["x(20 °C, 50 %)", humidityRatio(20, 50), 7.26, 2],
    ['h(20, 7.26)', enthalpy(20, 7.26), 38.5, 1],
    ['x back from h(20, 7.26)', ratioAtEnthalpy(20, enthalpy(20, 7.26)), 7.26, 6],
    ['RH back from x(20, 50)', relativeHumidity(20, humidityRatio(20, 50)), 50, 6],
    ['RH limited to 100', relativeHumidity(10, 30), 100, 6],
  ])('%s', (_, got, want, digits) => expect(got).toBeCloseTo(want, digits));
  it('gives no humidity ratio where vapour would exceed the air pressure', () => expect(humidityRatio(120, 100)).toBe(0));
});

describe('mixed air and coil', () => {
  const s = PRESETS.summer.v;
  it('blends outdoor and return air by the damper without a live mixed-air reading', () => {
    const ma = mixedAir(airState(s.oaT, s.oaH), airState(s.raT, s.raH), s.damper);
    expect(ma.t).toBeCloseTo(27.95, 6);
    expect(ma.x).toBeCloseTo(0.3 * humidityRatio(32.5, 70) + 0.7 * humidityRatio(26, 50), 9);
  });
  it('takes a live mixed-air temperature and humidity over the blend', () => {
    const ma = mixedAir(airState(30, 60), airState(24, 50), 50, { t: 25, rh: 55 });
    expect([ma.t, ma.rh]).toEqual([25, expect.closeTo(55, 6)]);
    const onlyT = mixedAir(airState(30, 60), airState(24, 50), 50, { t: 25 });
    expect(onlyT.x).toBeCloseTo((humidityRatio(30, 60) + humidityRatio(24, 50)) / 2, 9);
  });
  it('gives 26.7 kW for 8000 m³/h and Δh 10 kJ/kg, and moisture from Δx', () => {
    const ma = { t: 0, rh: 0, x: 10, h: 50 };
    const c = coil(ma, { t: 0, rh: 0, x: 8, h: 40 }, 8000);
    expect(c.load.toFixed(1)).toBe('26.7');
    expect(c.moisture).toBeCloseTo(19.2, 9);
  });
  it.each<[number, number, ModeId]>([
    [10, 2, 'coolDehum'],
    [-10, -2, 'heatHum'],
    [-10, -0.1, 'sensibleHeat'],
    [-10, 0.15, 'sensibleHeat'],
    [10, -0.19, 'sensibleCool'],
    [10, 0.1, 'sensibleCool'],
    [10, -1, 'fan'],
    [0, 0, 'fan'],
  ])('Δh %s, Δx %s → %s', (dh, dx, mode) => expect(operatingMode(dh, dx)).toBe(mode));
  it('names the presets by season', () => {
    const mode = (v: typeof s) => analyse(v, new Set()).coil.mode;
    expect([mode(PRESETS.summer.v), mode(PRESETS.winter.v)]).toEqual(['coolDehum', 'heatHum']);
  });
});

describe('inputs from live tags', () => {
  const tags = unitTags('AHU_10F', '10F 공조기');
  it('tries the unit tag, then the unit-prefixed names in three cases, then the bare point names', () => {
    expect(candidates('AHU_10F', tags, 'OA_Damper')).toEqual([
      'AHU_10F.OA_Damper', 'AHU_10F.OA_DAMPER', 'ahu_10f.oa_damper', 'AHU_10F_OA_Damper', 'AHU_10F_OA_DAMPER', 'ahu_10f_oa_damper',
      'AHU_10F.Damper', 'AHU_10F.DAMPER', 'ahu_10f.damper', 'AHU_10F_Damper', 'AHU_10F_DAMPER', 'ahu_10f_damper', 'OA_Damper', 'OA_DAMPER', 'Damper', 'DAMPER',
    ]);
  });
  it('keeps the simulation value and marks it not live where no tag has a value', () => {
    const { v, live } = resolveInputs('AHU_10F', tags, { 'AHU_10F.OA_Temp': '31.5', ahu_10f_ra_hum: 48, SA_TEMP: 14, 'AHU_10F.OA_Hum': '' }, PRESETS.summer.v);
    expect([v.oaT, v.raH, v.saT, v.oaH]).toEqual([31.5, 48, 14, 70]);
    expect([...live].sort()).toEqual(['oaT', 'raH', 'saT']);
  });
});

describe('chart geometry', () => {
  it('maps the corners of the plot and back', () => {
    expect(toPx(-10, 0)).toEqual([55, 495]);
    expect(toPx(45, 28)).toEqual([760, 40]);
    expect(fromPx(...toPx(20, 5))).toEqual({ t: expect.closeTo(20, 9), x: expect.closeTo(5, 9) });
    expect(fromPx(10, 10)).toBeNull();
    expect(fromPx(...toPx(10, 20))!.x).toBeCloseTo(humidityRatio(10, 100), 9);
  });
});
