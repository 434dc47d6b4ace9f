// How the plant equipment of the heat source, refrigeration, tank, pump and
// drainage groups reads its tags: running, stopped or in fault, the level of
// a tank, the pumps of a booster set, a drainage pit and a sump.
import { num, type PageComponent } from '../../pages/model';
import { isOnValue } from '../../pages/values';
import type { DrawContext } from '../types';

export type RunState = 'running' | 'stopped' | 'fault';

/** Body colours by state; the same in both themes so an operator reads them alike. */
export const RUN_COLOURS: Readonly<Record<RunState, string>> = { running: '#22c55e', stopped: '#64748b', fault: '#ef4444' };

/** A fault (`alarm` on) wins over the running state. */
export function runState(on: boolean, alarm: unknown): RunState {
  if (isOnValue(alarm)) return 'fault';
  return on ? 'running' : 'stopped';
}

/** The state of a drawing from its context: `alarm` is read only where the type has it. */
export function stateOf(ctx: DrawContext): RunState {
  return runState(ctx.on, ctx.monitoring ? ctx.read('alarm') : undefined);
}

export function equalsOne(v: unknown): boolean {
  return v === true || v === 'true' || num(v) === 1;
}

/**
 * Degrees an impeller or fan has turned at the clock's time, one turn per
 * `periodMs`; still when stopped. The clock is read only while it turns: a
 * stopped drawing that did not read it is the same at every tick.
 */
export function spinAngle(running: boolean, clock: { readonly now: number }, periodMs = 1000): number {
  return running ? ((clock.now % periodMs) / periodMs) * 360 : 0;
}

export function clampLevel(v: number): number {
  return Math.max(0, Math.min(100, v));
}

/** A level per cent: in monitoring the first bound role, else the stored `val` (0 when none). */
export function levelOf(c: PageComponent, ctx: DrawContext, roles: readonly string[], unbound?: number): number {
  if (ctx.monitoring) {
    for (const r of roles) {
      const v = ctx.read(r);
      if (v !== undefined) return num(v) ?? 0;
    }
    if (unbound !== undefined) return unbound;
  } else if (unbound !== undefined && c.val === undefined) return unbound;
  return num(c.val) ?? 0;
}

/** A level shown as a number, with at most `decimals` decimals (trailing zeros kept when fixed). */
export function levelText(v: number, decimals: number | null): string {
  return decimals === null ? `${Math.round(v * 10) / 10}%` : `${v.toFixed(decimals)}%`;
}

/** Levels of the basins: two ("A" from `val`, "B" from `val2`) when `tankMode` is "dual". */
export function basinLevels(c: PageComponent, ctx: DrawContext): number[] {
  const first = levelOf(c, ctx, ['lvl', 'val']);
  if (c.tankMode !== 'dual') return [first];
  const second = ctx.monitoring ? (num(ctx.read('val2')) ?? 0) : (num(c.val2) ?? 0);
  return [first, second];
}

/** `pumpCount` 1, 2 or 3 (default 3). */
export function pumpCount(c: PageComponent): number {
  const n = num(c.pumpCount);
  return n === 1 || n === 2 || n === 3 ? n : 3;
}

const PUMP_ROLES = ['sts', 'sts2', 'sts3'] as const;

/** A booster set: one running state per pump, from `sts`, `sts2`, `sts3`. */
export function boosterRunning(c: PageComponent, ctx: DrawContext): boolean[] {
  return PUMP_ROLES.slice(0, pumpCount(c)).map((r) => (ctx.monitoring ? isOnValue(ctx.read(r)) : false));
}

/** A drainage pit: alarm when `alarm` is 1; pumps (one with `useSinglePump`) run when `usePumpSts` is set and `sts` is 1. */
export function pitState(c: PageComponent, ctx: DrawContext): { alarm: boolean; pumps: boolean[] } {
  const alarm = ctx.monitoring && equalsOne(ctx.read('alarm'));
  const running = ctx.monitoring && c.usePumpSts === true && equalsOne(ctx.read('sts'));
  return { alarm, pumps: c.useSinglePump === true ? [running] : [running, running] };
}

export const SUMP_HIGH = 90;

/** A standalone sump: level `val` (65 unbound), first pump `sts` = 1 (unbound: running), second `val2` = 1, alarm from 90 up. */
export function sumpState(c: PageComponent, ctx: DrawContext): { level: number; pumps: [boolean, boolean]; alarm: boolean } {
  const level = levelOf(c, ctx, ['val'], 65);
  const sts = ctx.monitoring ? ctx.read('sts') : undefined;
  const first = ctx.monitoring ? (sts === undefined ? true : equalsOne(sts)) : false;
  const second = ctx.monitoring && equalsOne(ctx.read('val2'));
  return { level, pumps: [first, second], alarm: level >= SUMP_HIGH };
}

/** The text of a bound value in monitoring (one decimal for numbers), else null. */
export function boundValue(ctx: DrawContext, role: string, decimals = 1): string | null {
  if (!ctx.monitoring) return null;
  const v = ctx.read(role);
  if (v === undefined || v === null || v === '') return null;
  const n = num(v);
  return n === null ? String(v) : n.toFixed(decimals);
}
