// Number texts of the energy views: Korean digit grouping with a fixed or
// a largest number of decimals; no number reads "-".

const valid = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** Korean grouping, at most `max` decimals (won: 0). */
export function num(v: unknown, max = 1): string {
  return valid(v) ? v.toLocaleString('ko-KR', { maximumFractionDigits: max }) : '-';
}

/** Korean grouping with exactly `digits` decimals. */
export function fixed(v: unknown, digits = 1): string {
  return valid(v) ? v.toLocaleString('ko-KR', { minimumFractionDigits: digits, maximumFractionDigits: digits }) : '-';
}

export const two = (n: number) => String(Math.max(0, Math.floor(n))).padStart(2, '0');

/** Seconds as mm:ss. */
export function mmss(sec: unknown): string {
  const s = valid(sec) ? Math.max(0, Math.round(sec)) : 0;
  return `${two(Math.floor(s / 60))}:${two(s % 60)}`;
}

/** "HH:MM" of a stored "YYYY-MM-DD HH:MM:SS" text. */
export function hhmm(text: string | undefined): string {
  const m = /(\d{2}):(\d{2})/.exec(text?.slice(10) ?? '');
  return m ? `${m[1]}:${m[2]}` : '';
}
