// Canvas zoom of the editor, in per cent.
export const ZOOM_MIN = 100;
export const ZOOM_MAX = 200;
export const ZOOM_STEP = 10;

/** The zoom after one step in or out (or back to 100 %), kept on the 10 % grid within 100-200 %. */
export function nextZoom(current: number, how: 'in' | 'out' | 'reset'): number {
  if (how === 'reset' || !Number.isFinite(current)) return ZOOM_MIN;
  const clamp = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));
  const onGrid = clamp(Math.round(current / ZOOM_STEP) * ZOOM_STEP);
  return clamp(onGrid + (how === 'in' ? ZOOM_STEP : -ZOOM_STEP));
}

/** The zoom command of a key press (Ctrl with "=", "+", "-" or "0"), if any. */
export function zoomKey(e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): 'in' | 'out' | 'reset' | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  if (e.key === '=' || e.key === '+') return 'in';
  if (e.key === '-' || e.key === '_') return 'out';
  if (e.key === '0') return 'reset';
  return null;
}
