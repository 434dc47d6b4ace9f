import { describe, expect, it } from 'vitest';
import { rolesFor } from '../catalog';
import { descriptorOf } from '../registry';
import type { PageComponent } from '../../pages/model';
import { drawOf, drawnState, textsOf } from '../pumps/drawingProbe';

const comp = (type: string, extra: Partial<PageComponent> = {}): PageComponent => ({ id: 'd', type, x: 0, y: 0, ...extra });

describe('the sewage package', () => {
  it('offers its alarm, is placed 180 × 120, first in the drainage group, its click the status list', () => {
    const d = descriptorOf('SewagePackage');
    expect(rolesFor(comp('SewagePackage'))).toEqual(['alarm']);
    expect([d.size, d.place(180, 120), d.palette, d.caption, d.click, d.conditionExempt, d.animates(comp('SewagePackage'))]).toEqual([
      [180, 120],
      {},
      { group: 'drainage', rank: 1 },
      'components.type.SewagePackage',
      'status',
      false,
      false,
    ]);
  });

  it.each([
    [true, { alarm: 1 }, 'alarm', 'state-fault', ['경보']],
    [true, { alarm: 0 }, 'normal', 'state-running', []],
    [true, {}, 'normal', 'state-running', []],
    [false, { alarm: 1 }, 'normal', 'state-stopped', []],
  ])('monitoring %s with %j: %s, lamp %s', (monitoring, values, state, lamp, texts) => {
    const shapes = drawOf(comp('SewagePackage'), { monitoring, values });
    expect(drawnState(shapes)).toBe(state);
    expect(shapes.some((s) => s.props.name === lamp)).toBe(true);
    expect(textsOf(shapes, 'alarm-text')).toEqual(texts);
  });
});
