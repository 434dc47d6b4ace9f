// The energy management and peak demand routes: meters, 15-minute usage,
// tariff and report, the building energy dashboard, the sites of this PC,
// and the peak controller's status, windows, log and settings.
import { call, request, type Envelope } from './client';

export interface WindowRow {
  window_start: string;
  kwh: number | null;
  kw_avg: number | null;
  kw_max: number | null;
  covered_sec: number | null;
  flags: number;
}

export interface SummaryMeter {
  name?: string;
  system?: string;
  zone?: string;
  category?: string;
  current?: WindowRow;
  previous?: WindowRow;
  today_kwh?: number | null;
}

export interface EnergySummary extends Envelope {
  window_start?: string;
  previous_start?: string;
  meters?: Record<string, SummaryMeter>;
}

export const getEnergySummary = () => call<EnergySummary>('GET', '/energy/summary', { timeoutMs: 8000 });

export const saveEnergyMeters = (meters: Array<{ meterKey: string; equipment: string; system: string; zone: string; category: string }>) =>
  call('POST', '/energy/meters', { body: { meters }, timeoutMs: 8000 });

export interface Tariff {
  contractKw: number;
  demandWonPerKw: number;
  offpeakWon: number;
  midWon: number;
  peakWon: number;
  offpeakHours: Array<[number, number]>;
  midHours: Array<[number, number]>;
  peakHours: Array<[number, number]>;
}

export const getTariff = () => call<Envelope & { tariff?: Partial<Tariff> }>('GET', '/energy/tariff', { timeoutMs: 8000 });
export const saveTariff = (t: Tariff) => call<Envelope & { tariff?: Partial<Tariff> }>('POST', '/energy/tariff', { body: t, timeoutMs: 8000 });

export interface BandKwh {
  offpeak?: number;
  mid?: number;
  peak?: number;
  total?: number;
}

export interface EnergyReport extends Envelope {
  month?: string;
  priced?: boolean;
  current?: {
    kwh?: BandKwh;
    energyWon?: number | null;
    demandKw?: number | null;
    demandMonth?: string | null;
    demandWon?: number | null;
    totalWon?: number | null;
    groups?: Array<{ system?: string; zone?: string; kwh?: number | null }>;
  };
  previous?: { kwh?: number | null };
  yearAgo?: { kwh?: number | null };
  shedCount?: number;
}

export const getEnergyReport = (month: string) => call<EnergyReport>('GET', `/energy/report?month=${encodeURIComponent(month)}`, { timeoutMs: 15000 });

export interface BemsData {
  meterCount?: number;
  uncountedTags?: number;
  monthKwh?: number;
  todayKwh?: number;
  targetKwh?: number;
  targetCost?: number;
  unitPrice?: number;
  cost?: number | null;
  tariffApplied?: boolean;
  energyWon?: number;
  demandWon?: number;
  currentKw?: number;
  co2Ton?: number;
  toe?: number;
  co2TonPerMwh?: number;
  toePerMwh?: number;
  hasFlagged?: boolean;
  categoryKwh?: Record<string, number>;
  monthly?: { hasData?: boolean; currentYear?: number[]; prevYear?: number[] };
}

export const getBemsDashboard = () => call<Envelope & { data?: BemsData }>('GET', '/bems/dashboard', { timeoutMs: 8000 });
export const saveBemsSettings = (s: { target_power: number; target_cost: number; unit_price: number }) =>
  call('POST', '/bems/settings', { body: s, timeoutMs: 8000 });

export interface Site {
  name: string;
  current?: boolean;
  hasData?: boolean;
  todayKwh?: number;
  monthKwh?: number;
  monthPeakKw?: number | null;
  note?: string;
}

export const getSites = () => call<Envelope & { sites?: Site[] }>('GET', '/sites/summary', { timeoutMs: 15000 });

export interface PeakLoad {
  id: string;
  name: string;
  tagId: string;
  shedValue: number;
  kw: number;
  minOffSec: number;
  minOnSec: number;
  maxOffSec: number;
  enabled: boolean;
  mode: 'off' | 'setpoint' | 'limit';
  activeFrom: string;
  activeTo: string;
}

export interface PeakConfig {
  enabled: boolean;
  mainMeter: string;
  targetKw: number;
  marginPct: number;
  warnPct: number;
  useSliding: boolean;
  controlEnabled: boolean;
  loads: PeakLoad[];
}

export interface PeakStatus extends Envelope {
  live?: { stage?: number; nowKw?: number | null; demandKw?: number | null; predictedKw?: number | null; ratio?: number | null; coveredSec?: number; elapsedSec?: number; remainingSec?: number } | null;
  active?: boolean;
  limitKw?: number;
  targetKw?: number;
  windowStart?: string;
  config?: Partial<PeakConfig>;
  control?: { enabled?: boolean; loads?: Array<{ id?: string; name?: string; tagId?: string; kw?: number; value?: unknown; state?: string; detail?: Record<string, unknown> | string }>; shedCount?: number };
  series?: Array<{ kw?: number | null; predicted?: number | null; t?: number }>;
}

export interface PeakBlock {
  windowStart: string;
  demandKw: number | null;
  coveredSec: number;
  maxPredictedKw: number | null;
  targetKw: number;
  limitKw: number;
  stageMax: number;
}

export interface PeakEvent {
  time: string;
  kind: string;
  message: string;
}

export async function getPeakStatus(): Promise<PeakStatus> {
  const r = await request<PeakStatus>('GET', '/peak/status', { timeoutMs: 4000 });
  if (r.status >= 400 || !r.body || r.body.status === 'error') throw new Error(r.body?.message ?? `HTTP ${r.status}`);
  return r.body;
}
export const getPeakBlocks = () => call<Envelope & { blocks?: PeakBlock[] }>('GET', '/peak/blocks', { timeoutMs: 8000 });
export const getPeakEvents = () => call<Envelope & { events?: PeakEvent[] }>('GET', '/peak/events?limit=60', { timeoutMs: 8000 });
export const getPeakConfig = () => call<Envelope & { config?: Partial<PeakConfig> }>('GET', '/peak/config', { timeoutMs: 8000 });
export const savePeakConfig = (c: PeakConfig) => call<Envelope & { config?: Partial<PeakConfig> }>('POST', '/peak/config', { body: c, timeoutMs: 8000 });
