// The table test of the older type names a page may still hold: each draws
// as its current equipment (the same drawing, looks, size and clock), offers
// the roles it always had, stays out of the palette, and shows its status on a click.
import { describe, expect, it } from 'vitest';
import type { PageComponent } from '../../../pages/model';
import { rolesFor } from '../../catalog';
import { descriptorOf } from '../../registry';

export type OlderName = readonly [type: string, current: string, roles: readonly string[]];

export function describeOlderNames(rows: readonly OlderName[]): void {
  describe('older names drawn as their current equipment', () => {
    it.each(rows)('%s draws as %s and offers %j', (type, current, roles) => {
      const d = descriptorOf(type);
      const m = descriptorOf(current);
      const c: PageComponent = { id: 'o', type, x: 0, y: 0 };
      expect(rolesFor(c)).toEqual(roles);
      expect([d.looks, d.size, d.animates, d.conditionExempt]).toEqual([m.looks, m.size, m.animates, m.conditionExempt]);
      expect(d.draw).toBe(m.draw);
      expect([d.type, d.caption, d.palette, d.click]).toEqual([type, null, null, 'status']);
    });
  });
}
