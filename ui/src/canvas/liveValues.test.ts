import { describe, expect, it } from 'vitest';
import type { PageComponent } from '../pages/model';
import { resolver, sourcesOf } from './liveValues';

describe('role reader of a page with a prefix', () => {
  const snap = { values: { 'AHU_1F.RUN': 1, 'AHU_BASE.RUN': 0, 'AHU_1F.SP': 22 }, qualities: { 'AHU_1F.SP': 'timeout' }, tagMap: {} };
  const c: PageComponent = { id: 'b', type: 'Button', x: 0, y: 0, tags: { sts: 'AHU_BASE.RUN', action: 'AHU_BASE.CMD', actionValue: 'AHU_BASE', actionValueMode: 'custom' } };
  const r = resolver(sourcesOf(snap, {}, 0), 'AHU_BASE', 'AHU_1F');

  it('reads and writes the substituted ids; button values are no tag ids and stay as they are', () => {
    expect(r.tagOf(c, 'sts')).toBe('AHU_1F.RUN');
    expect(r.read(c, 'sts')).toBe(1);
    expect(r.tagOf(c, 'action')).toBe('AHU_1F.CMD');
    expect(r.tagOf(c, 'actionValue')).toBeNull();
    expect(c.tags?.actionValue).toBe('AHU_BASE');
  });

  it('staleness follows the substituted id; a value held after a write wins until its time', () => {
    expect(r.stale({ ...c, tags: { val: 'AHU_BASE.SP' } })).toBe(true);
    expect(r.stale(c)).toBe(false);
    const held = resolver(sourcesOf(snap, { 'AHU_1F.RUN': { value: 0, until: 100 } }, 50), 'AHU_BASE', 'AHU_1F');
    expect(held.read(c, 'sts')).toBe(0);
    const expired = resolver(sourcesOf(snap, { 'AHU_1F.RUN': { value: 0, until: 100 } }, 150), 'AHU_BASE', 'AHU_1F');
    expect(expired.read(c, 'sts')).toBe(1);
  });
});
