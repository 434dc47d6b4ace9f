// Tag role lists that many equipment types share, and the tanks' roles that
// follow their `tankMode`.
import type { PageComponent } from '../pages/model';

export const STS = ['sts'] as const;
export const VAL = ['val'] as const;
export const STS_VAL = ['sts', 'val'] as const;
export const STS_VAL_ALARM = ['sts', 'val', 'alarm'] as const;
export const NONE = [] as const;

/** A tank of two basins ("dual") reads both from `val` and `val2`. */
export function tankRoles(c: PageComponent): readonly string[] {
  return c.tankMode === 'dual' ? ['val', 'val2'] : ['val'];
}
