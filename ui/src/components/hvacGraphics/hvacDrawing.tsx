// Shared parts of the air-handler graphics: their looks, the state rules of
// the state buttons, alarm buttons, detectors and dampers, and the reads
// these take their state from.
import { num, type PageComponent } from '../../pages/model';
import type { DrawContext, Look } from '../types';

export const HVAC_LOOKS: { light: Look; dark: Look } = {
  light: { outline: '#334155', casing: '#e2e8f0', seam: '#94a3b8', face: '#f8fafc', text: '#0f172a', muted: '#64748b', panel: '#ffffff', housing: '#e2e8f0', card: '#ffffff' },
  dark: { outline: '#cbd5e1', casing: '#334155', seam: '#64748b', face: '#0f172a', text: '#f1f5f9', muted: '#94a3b8', panel: '#1e293b', housing: '#334155', card: '#1e293b' },
};

/** The value a state button shows: `sts`, else `val` (monitoring); the stored `val` in the editor. */
export function buttonValue(c: PageComponent, ctx: Pick<DrawContext, 'monitoring' | 'read'>): unknown {
  if (!ctx.monitoring) return c.val ?? 0;
  return ctx.read('sts') ?? ctx.read('val') ?? c.val ?? 0;
}

/**
 * Whether a state button shows its first state (automatic, open, summer,
 * started, on, dehumidifying, in use): automatic and open at exactly 1,
 * summer at 0, the others above 0.
 */
export function hvacButtonFirst(type: string, v: unknown): boolean {
  const n = num(v) ?? 0;
  if (type === 'AutoManualButton' || type === 'OpenCloseButton') return n === 1;
  if (type === 'SeasonToggleButton') return n === 0;
  return n > 0;
}

/** An alarm button is on when `alarm` equals 1, or, with no alarm bound, when `sts` is above 0. */
export function alarmButtonOn(alarm: unknown, sts: unknown): boolean {
  if (alarm !== undefined) return num(alarm) === 1;
  return (num(sts) ?? 0) > 0;
}

/** A detector is in alarm when `alarm` equals 1; the fire button and heat detector also when `sts` is above 0. */
export function detectorOn(type: string, alarm: unknown, sts: unknown): boolean {
  if (num(alarm) === 1) return true;
  return type !== 'Filter2D' && (num(sts) ?? 0) > 0;
}

/** A damper's opening (0-1) from its value in per cent; a value of 1 counts as fully open. */
export function damperOpening(v: unknown): number {
  const n = num(v) ?? 0;
  if (n === 1) return 1;
  return Math.min(1, Math.max(0, n / 100));
}

/** The monitored reads of a detector or alarm button (nothing in the editor: its idle look). */
export function reads(ctx: Pick<DrawContext, 'monitoring' | 'read'>): { alarm: unknown; sts: unknown } {
  return ctx.monitoring ? { alarm: ctx.read('alarm'), sts: ctx.read('sts') } : { alarm: undefined, sts: undefined };
}
