// The maintenance widget's figures: accident-free days and the daily check
// list, kept in the page's local storage.

export const MAINT_KEYS = {
  enabled: 'scada_maintenance_widget_enabled',
  start: 'scada_maintenance_start_date',
  checked: 'scada_maintenance_checked_items',
  signature: 'scada_maintenance_signature',
  signatureDate: 'scada_maintenance_signature_date',
} as const;

export const DEFAULT_START = '2025-09-18';
export const SIGNER_MAX = 10;
export const CHECK_ITEMS = ['1', '2', '3', '4', '5'] as const;

/** Whole days from the start date to today, both at local midnight; never below 0. */
export function accidentFreeDays(start: string, today: Date): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(start.trim());
  if (!m) return 0;
  const from = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  const to = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  // Rounded: a day across a daylight-saving change is 23 or 25 hours long.
  return Math.max(0, Math.round((to.getTime() - from.getTime()) / 86_400_000));
}

export function donePercent(ticked: number): number {
  return Math.round((Math.min(ticked, CHECK_ITEMS.length) / CHECK_ITEMS.length) * 100);
}

export function parseChecked(stored: string | null): string[] {
  try {
    const v = JSON.parse(stored ?? '[]') as unknown;
    return Array.isArray(v) ? v.map(String).filter((id) => (CHECK_ITEMS as readonly string[]).includes(id)) : [];
  } catch {
    return [];
  }
}

/** The long Korean date of signing: "2026년 12월 18일 금요일". */
export function longKoreanDate(d: Date): string {
  const days = ['일', '월', '화', '수', '목', '금', '토'];
  return `${d.getFullYear()}년 ${d.getMonth() + 1}월 ${d.getDate()}일 ${days[d.getDay()]}요일`;
}

export function isoDate(d: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}
