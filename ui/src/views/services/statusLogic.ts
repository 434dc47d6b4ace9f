// The mobile server status dialog's figures: the status answer with its
// fallbacks, the uptime text, the window of response times and the lines of
// the activity illustration.

export interface MobileStatus {
  isRunning: boolean;
  port: number;
  connectedClients: number;
  uptime: number;
  totalRequests: number;
  localIp: string;
}

const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export function mobileStatus(body: Record<string, unknown> | null): MobileStatus {
  const b = body ?? {};
  return {
    isRunning: b.isRunning === true,
    port: num(b.port, 8080),
    connectedClients: num(b.connectedClients, 0),
    uptime: num(b.uptime, 0),
    totalRequests: num(b.totalRequests, 0),
    localIp: typeof b.localIp === 'string' && b.localIp ? b.localIp : '127.0.0.1',
  };
}

/** "<h>시간 <m>분", "<m>분 <s>초" or "<s>초", as the message key and its values. */
export function uptimeParts(seconds: number): ['mst.hm' | 'mst.ms2' | 'mst.s', number[]] {
  const s = Math.max(0, Math.floor(seconds));
  if (s >= 3600) return ['mst.hm', [Math.floor(s / 3600), Math.floor((s % 3600) / 60)]];
  if (s >= 60) return ['mst.ms2', [Math.floor(s / 60), s % 60]];
  return ['mst.s', [s]];
}

export const RESPONSE_WINDOW = 30;

/** The last 30 response times; a failed poll counts as -1. */
export function pushResponse(list: readonly number[], ms: number | null): number[] {
  return [...list, ms === null ? -1 : Math.round(ms)].slice(-RESPONSE_WINDOW);
}

/** The chart's line through the answered polls; failed ones sit on the floor. */
export function responsePath(list: readonly number[], width: number, height: number): string {
  if (list.length === 0) return '';
  const top = Math.max(1, ...list);
  const step = list.length > 1 ? width / (RESPONSE_WINDOW - 1) : 0;
  return list.map((v, i) => `${i === 0 ? 'M' : 'L'}${(i * step).toFixed(1)},${(height - (Math.max(0, v) / top) * height).toFixed(1)}`).join(' ');
}

export interface PushTag {
  alias: string;
  name: string;
  value: unknown;
}

export const ACTIVITY_LINES = 100;

/** One line of the illustration: up to two random exposed tags with their values. */
export function activityLine(time: string, tags: readonly PushTag[], random: () => number): string | null {
  if (tags.length === 0) return null;
  const pick = [...tags].sort(() => random() - 0.5).slice(0, 2);
  const parts = pick.map((t) => {
    const v = t.value === undefined || t.value === null || t.value === '' ? (Math.round(random() * 1000) / 10).toFixed(1) : String(t.value);
    return `"${t.alias || t.name}": ${v}`;
  });
  return `[${time}] [SSE] PUSH { ${parts.join(', ')} }`;
}
