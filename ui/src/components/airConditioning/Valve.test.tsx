import { isValidElement, type ReactElement, type ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { PALETTE, rolesFor } from '../catalog';
import { descriptorOf, lookOf } from '../registry';
import type { DrawContext } from '../types';

/** The fills of a drawing's shapes, in drawing order. */
function fills(n: ReactNode): string[] {
  if (Array.isArray(n)) return n.flatMap(fills);
  if (!isValidElement(n)) return [];
  const p = (n as ReactElement<Record<string, unknown>>).props;
  return [...(typeof p.fill === 'string' ? [p.fill] : []), ...fills(p.children as ReactNode)];
}

describe('valve', () => {
  const c = { id: 'v', type: 'Valve', x: 0, y: 0 };
  const ctx = (on: boolean, dark: boolean): DrawContext => ({ monitoring: true, dark, look: lookOf('Valve', dark), on, read: () => undefined, readTag: () => undefined, valueText: { text: '', error: false }, now: 0 });

  it('is offered first in its palette group with the sts and val roles', () => {
    expect(PALETTE.find((g) => g.id === 'airConditioning')?.items[0]).toMatchObject({ type: 'Valve', caption: '밸브' });
    expect(rolesFor(c)).toEqual(['sts', 'val']);
    expect(descriptorOf('Valve').conditionExempt).toBe(true);
  });

  it.each([
    [true, false, '#22c55e', '#334155'],
    [false, false, '#64748b', '#334155'],
    [true, true, '#22c55e', '#e2e8f0'],
  ])('on %s, dark %s: body %s, outline %s', (on, dark, body, outline) => {
    const f = fills(descriptorOf('Valve').draw(c, 60, 60, ctx(on, dark)));
    expect(f.slice(0, 2)).toEqual([body, body]);
    expect(f.at(-1)).toBe(outline);
  });
});
