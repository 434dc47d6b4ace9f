// Moist-air states of an air-handling unit: vapour pressure, humidity ratio,
// enthalpy, the mixed air, the coil's load and the operating mode, with the
// inputs taken from live tags and the chart's geometry.

/** Saturation vapour pressure in hPa (Buck). */
export function es(t: number): number {
  return t >= 0 ? 6.1121 * Math.exp(((18.678 - t / 234.5) * t) / (257.14 + t)) : 6.1115 * Math.exp(((23.036 - t / 333.7) * t) / (279.82 + t));
}

/** Humidity ratio in g/kg' from dry-bulb temperature and relative humidity. */
export function humidityRatio(t: number, rh: number): number {
  const pw = (es(t) * rh) / 100;
  return 1013.25 - pw <= 0 ? 0 : ((0.62194 * pw) / (1013.25 - pw)) * 1000;
}

/** Enthalpy in kJ/kg. */
export function enthalpy(t: number, x: number): number {
  return 1.006 * t + (x / 1000) * (2501 + 1.86 * t);
}

/** The humidity ratio at which temperature `t` has enthalpy `h`. */
export function ratioAtEnthalpy(t: number, h: number): number {
  return ((h - 1.006 * t) / (2501 + 1.86 * t)) * 1000;
}

export function relativeHumidity(t: number, x: number): number {
  const pw = ((x / 1000) * 1013.25) / (0.62194 + x / 1000);
  return Math.min(100, Math.max(0, (pw / es(t)) * 100));
}

export interface AirState {
  t: number;
  rh: number;
  x: number;
  h: number;
}

export const airState = (t: number, rh: number): AirState => {
  const x = humidityRatio(t, rh);
  return { t, rh, x, h: enthalpy(t, x) };
};

const fromTx = (t: number, x: number): AirState => ({ t, x, rh: relativeHumidity(t, x), h: enthalpy(t, x) });

/** The mixed air: a live mixed-air temperature (and humidity) wins over the damper's blend. */
export function mixedAir(oa: AirState, ra: AirState, damperPct: number, liveMa?: { t: number; rh?: number }): AirState {
  const d = damperPct / 100;
  const x = liveMa?.rh !== undefined ? humidityRatio(liveMa.t, liveMa.rh) : oa.x * d + ra.x * (1 - d);
  const t = liveMa ? liveMa.t : oa.t * d + ra.t * (1 - d);
  return fromTx(t, x);
}

export type ModeId = 'coolDehum' | 'heatHum' | 'sensibleHeat' | 'sensibleCool' | 'fan';

export interface Coil {
  dh: number;
  dx: number;
  /** kW; cooling when not negative. */
  load: number;
  /** kg/h; dehumidifying when not negative. */
  moisture: number;
  mode: ModeId;
}

/**
 * The operating mode. A humidity-ratio change under 0.2 g/kg' is no change
 * of moisture, so it is looked at before the signs: a heating coil with a
 * slight drop of moisture is plain heating, not heating with humidifying.
 */
export function operatingMode(dh: number, dx: number): ModeId {
  if (dh < 0 && Math.abs(dx) < 0.2) return 'sensibleHeat';
  if (dh > 0 && Math.abs(dx) < 0.2) return 'sensibleCool';
  if (dh > 0 && dx > 0) return 'coolDehum';
  if (dh < 0 && dx < 0) return 'heatHum';
  return 'fan';
}

export function coil(ma: AirState, sa: AirState, airflow: number): Coil {
  const dh = ma.h - sa.h;
  const dx = ma.x - sa.x;
  return { dh, dx, load: (airflow / 3000) * dh, moisture: 0.0012 * airflow * dx, mode: operatingMode(dh, dx) };
}

export const MODE_TEXT: Record<ModeId, string> = {
  coolDehum: '하절기 냉방 감습 운전 (Cooling & Dehumidification)',
  heatHum: '동절기 가열 가습 운전 (Heating & Humidification)',
  sensibleHeat: '동절기 단순 가열 운전 (Sensible Heating)',
  sensibleCool: '중간기 단순 냉각 운전 (Sensible Cooling)',
  fan: '송풍 및 환기 운전 (Ventilation / Fan Mode)',
};

// ---- inputs ----

export type PointName = 'OA_Temp' | 'OA_Hum' | 'RA_Temp' | 'RA_Hum' | 'SA_Temp' | 'SA_Hum' | 'MA_Temp' | 'MA_Hum' | 'OA_Damper' | 'Airflow';
const FIELD_OF: Record<PointName, keyof UnitTags> = {
  OA_Temp: 'oaTemp', OA_Hum: 'oaHum', RA_Temp: 'raTemp', RA_Hum: 'raHum', SA_Temp: 'saTemp', SA_Hum: 'saHum',
  MA_Temp: 'maTemp', MA_Hum: 'maHum', OA_Damper: 'damper', Airflow: 'airflow',
};

export interface UnitTags {
  name: string;
  oaTemp: string;
  oaHum: string;
  raTemp: string;
  raHum: string;
  saTemp: string;
  saHum: string;
  damper: string;
  airflow: string;
  maTemp?: string;
  maHum?: string;
}
export type UnitMap = Record<string, UnitTags>;

export function unitTags(id: string, name: string, withMixed = false): UnitTags {
  const u: UnitTags = {
    name,
    oaTemp: `${id}.OA_Temp`, oaHum: `${id}.OA_Hum`, raTemp: `${id}.RA_Temp`, raHum: `${id}.RA_Hum`,
    saTemp: `${id}.SA_Temp`, saHum: `${id}.SA_Hum`, damper: `${id}.OA_Damper`, airflow: `${id}.Airflow`,
  };
  if (withMixed) Object.assign(u, { maTemp: `${id}.MA_Temp`, maHum: `${id}.MA_Hum` });
  return u;
}

export const DEFAULT_UNITS: UnitMap = Object.fromEntries([
  ...Array.from({ length: 10 }, (_, i) => [`AHU_${i + 1}F`, unitTags(`AHU_${i + 1}F`, `${i + 1}F 공조기`)]),
  ['AHU_B1', unitTags('AHU_B1', 'B1 공조기')],
]);

export interface Inputs {
  oaT: number; oaH: number; raT: number; raH: number; saT: number; saH: number; damper: number; airflow: number; maT?: number; maH?: number;
}
export type PresetId = 'summer' | 'winter' | 'spring';
export const PRESETS: Record<PresetId, { label: string; v: Inputs }> = {
  summer: { label: '☀️ 하절기 (Summer)', v: { oaT: 32.5, oaH: 70, raT: 26, raH: 50, saT: 15, saH: 92, damper: 30, airflow: 8000 } },
  winter: { label: '❄️ 동절기 (Winter)', v: { oaT: 1.5, oaH: 45, raT: 21, raH: 40, saT: 35, saH: 35, damper: 25, airflow: 8000 } },
  spring: { label: '🍂 중간기 (Spring/Fall)', v: { oaT: 18, oaH: 50, raT: 22, raH: 45, saT: 20, saH: 45, damper: 100, airflow: 6000 } },
};

const KEY_OF: Record<PointName, keyof Inputs> = {
  OA_Temp: 'oaT', OA_Hum: 'oaH', RA_Temp: 'raT', RA_Hum: 'raH', SA_Temp: 'saT', SA_Hum: 'saH', MA_Temp: 'maT', MA_Hum: 'maH', OA_Damper: 'damper', Airflow: 'airflow',
};

const numberOf = (v: unknown): number | undefined => {
  if (v === null || v === undefined || v === '') return undefined;
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : undefined;
};

/** The tag names tried, in order, for one point of a unit. */
export function candidates(unitId: string, tags: UnitTags, point: PointName): string[] {
  const own = tags[FIELD_OF[point]];
  const names = point === 'OA_Damper' ? ['OA_Damper', 'Damper'] : [point];
  const out: string[] = own ? [own] : [];
  for (const p of names) {
    for (const n of [`${unitId}.${p}`, `${unitId}_${p}`]) out.push(n, n.toUpperCase(), n.toLowerCase());
  }
  for (const p of names) out.push(p, p.toUpperCase());
  return [...new Set(out)];
}

/** Live values over the simulation values; which ones were live. */
export function resolveInputs(unitId: string, tags: UnitTags, values: Record<string, unknown>, sim: Inputs): { v: Inputs; live: Set<keyof Inputs> } {
  const v: Inputs = { ...sim };
  const live = new Set<keyof Inputs>();
  for (const point of Object.keys(KEY_OF) as PointName[]) {
    for (const name of candidates(unitId, tags, point)) {
      const n = numberOf(values[name]);
      if (n === undefined) continue;
      v[KEY_OF[point]] = n;
      live.add(KEY_OF[point]);
      break;
    }
  }
  return { v, live };
}

export interface Analysis {
  oa: AirState;
  ra: AirState;
  ma: AirState;
  sa: AirState;
  coil: Coil;
}

export function analyse(v: Inputs, live: ReadonlySet<keyof Inputs>): Analysis {
  const oa = airState(v.oaT, v.oaH);
  const ra = airState(v.raT, v.raH);
  const sa = airState(v.saT, v.saH);
  const liveMa = live.has('maT') && v.maT !== undefined ? { t: v.maT, rh: live.has('maH') ? v.maH : undefined } : undefined;
  const ma = mixedAir(oa, ra, v.damper, liveMa);
  return { oa, ra, ma, sa, coil: coil(ma, sa, v.airflow) };
}

// ---- chart ----

export const CHART = { width: 820, height: 540, left: 55, right: 60, top: 40, bottom: 45, tMin: -10, tMax: 45, xMax: 28 };

export function toPx(t: number, x: number): [number, number] {
  const c = CHART;
  const w = c.width - c.left - c.right;
  const h = c.height - c.top - c.bottom;
  return [c.left + ((t - c.tMin) / (c.tMax - c.tMin)) * w, c.top + h - (x / c.xMax) * h];
}

export function fromPx(px: number, py: number): { t: number; x: number } | null {
  const c = CHART;
  const w = c.width - c.left - c.right;
  const h = c.height - c.top - c.bottom;
  if (px < c.left || px > c.left + w || py < c.top || py > c.top + h) return null;
  const t = c.tMin + ((px - c.left) / w) * (c.tMax - c.tMin);
  const x = ((c.top + h - py) / h) * c.xMax;
  return { t, x: Math.min(x, humidityRatio(t, 100)) };
}

/** A relative-humidity curve (0.5 °C steps) as SVG path data, cut at the chart's top. */
export function rhCurve(rh: number): string {
  const pts: string[] = [];
  for (let t = CHART.tMin; t <= CHART.tMax + 1e-9; t += 0.5) {
    const x = humidityRatio(t, rh);
    if (x > CHART.xMax) break;
    const [px, py] = toPx(t, x);
    pts.push(`${pts.length ? 'L' : 'M'}${px.toFixed(1)},${py.toFixed(1)}`);
  }
  return pts.join(' ');
}

/** A line of constant enthalpy (1 °C steps) between the chart's floor and saturation. */
export function enthalpyLine(h: number): string {
  const pts: string[] = [];
  for (let t = CHART.tMin; t <= CHART.tMax; t += 1) {
    const x = ratioAtEnthalpy(t, h);
    if (x < 0 || x > CHART.xMax || x > humidityRatio(t, 100)) continue;
    const [px, py] = toPx(t, x);
    pts.push(`${pts.length ? 'L' : 'M'}${px.toFixed(1)},${py.toFixed(1)}`);
  }
  return pts.join(' ');
}

/** "<T with one decimal>°C / <RH rounded>%". */
export const stateText = (s: AirState) => `${s.t.toFixed(1)}°C / ${Math.round(s.rh)}%`;
