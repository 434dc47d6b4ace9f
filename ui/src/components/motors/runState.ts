// The running state an equipment drawing shows: a bound alarm that is on wins
// (fault), else the component's on state (running), else stopped.
import { isOnValue } from '../../pages/values';
import type { DrawContext } from '../types';

export type RunState = 'running' | 'stopped' | 'fault';

/** Status colours, the same in both themes so an operator reads them alike. */
export const RUN_COLOURS: Readonly<Record<RunState, string>> = { running: '#22c55e', stopped: '#64748b', fault: '#ef4444' };

export function runState(ctx: Pick<DrawContext, 'on' | 'read' | 'monitoring'>): RunState {
  if (ctx.monitoring && isOnValue(ctx.read('alarm'))) return 'fault';
  return ctx.on ? 'running' : 'stopped';
}

/** Degrees a rotor has turned at the clock's time while running (one turn a second); the clock is read only then. */
export function rotorAngle(clock: { readonly now: number }, running: boolean): number {
  return running ? (clock.now * 0.36) % 360 : 0;
}
