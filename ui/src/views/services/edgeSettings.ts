// The edge settings the mobile server dialog, its status dialog and the
// telemetry sender share: the central service's endpoints as stored in the
// page's local storage, the telemetry period and the site key.

/** The central service's base address, a setting of the product. */
export const CENTRAL_BASE = 'https://edge-relay.ombrel.invalid';
export const CENTRAL_HOST = new URL(CENTRAL_BASE).host;

export type EndpointKind = 'telemetry' | 'alarms' | 'heartbeat';

export const ENDPOINT_KEYS: Readonly<Record<EndpointKind, string>> = {
  telemetry: 'scada_telemetry_url',
  alarms: 'scada_push_relay_url',
  heartbeat: 'scada_heartbeat_url',
};

export const KEYS = {
  tunnel: 'scada_tunnelAddress',
  siteId: 'scada_site_id',
  interval: 'scada_telemetry_interval',
  method: 'scada_telemetry_method',
  running: 'scada_mobile_server_running',
  apiKey: 'scada_push_api_key',
  topic: 'scada_push_topic',
} as const;

export const PLACEHOLDER_KEY = '기본값_연동용_키';
export const SITE_KEY_PREFIX = 'vt_';
export const DEFAULT_INTERVAL_MS = 30000;
export const INTERVAL_CHOICES_S = [5, 15, 30, 60] as const;

export function defaultEndpoint(kind: EndpointKind): string {
  return `${CENTRAL_BASE}/edge/${kind}`;
}

/** A configured endpoint as the pages use it: old relay addresses fall back to the default. */
export function normaliseEndpoint(kind: EndpointKind, stored: string | null | undefined): string {
  const v = (stored ?? '').trim();
  if (v === '') return defaultEndpoint(kind);
  if (v.includes('/edge/')) return v;
  if (v.includes(CENTRAL_HOST) || v.includes('relay-push')) return defaultEndpoint(kind);
  return v;
}

/**
 * Why the server's relay would refuse an endpoint, or null when it takes it:
 * only https, the central service's own host and port, and a path under its
 * base or naming one of the three edge routes.
 */
export function endpointProblem(url: string): 'scheme' | 'host' | 'path' | null {
  let u: URL;
  try {
    u = new URL(url.trim());
  } catch {
    return 'scheme';
  }
  if (u.protocol !== 'https:') return 'scheme';
  const base = new URL(CENTRAL_BASE);
  if (u.username !== '' || u.password !== '' || u.host !== base.host) return 'host';
  const text = url.trim();
  if (text.startsWith(`${CENTRAL_BASE}/edge/`)) return null;
  return ['/edge/telemetry', '/edge/alarms', '/edge/heartbeat'].some((p) => text.includes(p)) ? null : 'path';
}

/** The stored period snapped to the nearest choice in seconds (a tie takes the shorter). */
export function snapIntervalS(stored: string | null | undefined): number {
  const ms = Number(stored);
  if (stored == null || stored === '' || !Number.isFinite(ms) || ms <= 0) return 30;
  const s = ms / 1000;
  let best: number = INTERVAL_CHOICES_S[0];
  for (const c of INTERVAL_CHOICES_S) if (Math.abs(c - s) < Math.abs(best - s)) best = c;
  return best;
}

/** The sender's period: the stored one when at least 100 ms, else 30 s. */
export function telemetryPeriodMs(stored: string | null | undefined): number {
  const ms = Number(stored);
  return stored != null && stored !== '' && Number.isFinite(ms) && ms >= 100 ? ms : DEFAULT_INTERVAL_MS;
}

/** The key the sender signs with: a `vt_` key first, else the first real one. */
export function chooseSiteKey(apiKey: string | null | undefined, topic: string | null | undefined): string | null {
  const a = apiKey ?? '';
  const b = topic ?? '';
  if (a.startsWith(SITE_KEY_PREFIX)) return a;
  if (b.startsWith(SITE_KEY_PREFIX)) return b;
  for (const k of [a, b]) if (k !== '' && k !== PLACEHOLDER_KEY) return k;
  return null;
}

export function siteIdOf(stored: string | null | undefined): number {
  const n = Number(stored);
  return stored != null && stored !== '' && Number.isFinite(n) ? n : 1;
}

export function intervalText(s: number): { n: number; unit: 's' | 'm' } {
  return s >= 60 ? { n: s / 60, unit: 'm' } : { n: s, unit: 's' };
}
