import { describe, expect, it } from 'vitest';
import type { PageComponent } from '../../pages/model';
import { connectedPipePoints } from './ConnectedPipe';
import { portPoint, routePoints, withJumps } from './connectedPath';

const box = (id: string, x: number, y: number, extra: Partial<PageComponent> = {}): PageComponent => ({ id, type: 'Pump', x, y, width: 40, height: 20, ...extra });
const pipe = (id: string, extra: Partial<PageComponent>): PageComponent => ({ id, type: 'ConnectedPipe', x: 0, y: 0, width: 100, height: 20, ...extra });

describe('connected pipe route', () => {
  it.each([
    ['top', 0, { x: 120, y: 200 }],
    ['bottom', 0, { x: 120, y: 220 }],
    ['left', 0, { x: 100, y: 210 }],
    ['right', 0, { x: 140, y: 210 }],
    [undefined, 0, { x: 140, y: 210 }],
    ['right', 90, { x: 120, y: 230 }],
    ['top', 180, { x: 120, y: 220 }],
  ])('port %s of a box turned %i° lies at %j', (port, rotation, at) => {
    const p = portPoint(box('a', 100, 200, { rotation }), port);
    expect(p.x).toBeCloseTo(at.x);
    expect(p.y).toBeCloseTo(at.y);
  });

  it('holds its ends at the joined ports and squares diagonal steps', () => {
    const a = box('a', 0, 0);
    const b = box('b', 200, 100);
    const c = pipe('p', { startComponentId: 'a', endComponentId: 'b', waypoints: [{ x: 5, y: 5 }, { x: 999, y: 999 }] });
    const pts = routePoints(c, (id) => [a, b].find((x) => x.id === id));
    expect(pts).toEqual([
      { x: 40, y: 10 },
      { x: 200, y: 10 },
      { x: 200, y: 110 },
    ]);
  });

  it('adds no elbow for steps under 2 units across', () => {
    const pts = routePoints(pipe('p', { waypoints: [{ x: 0, y: 0 }, { x: 1, y: 50 }, { x: 60, y: 51 }] }), () => undefined);
    expect(pts).toHaveLength(3);
  });

  it('keeps its waypoints when a joined component is gone', () => {
    const pts = routePoints(pipe('p', { startComponentId: 'gone', waypoints: [{ x: 0, y: 0 }, { x: 50, y: 0 }] }), () => undefined);
    expect(pts).toEqual([{ x: 0, y: 0 }, { x: 50, y: 0 }]);
  });

  it('jumps over a horizontal run it crosses well inside both runs, and only there', () => {
    const vertical = [
      { x: 50, y: 0 },
      { x: 50, y: 100 },
    ];
    const jumped = withJumps(vertical, [[40, 0, 100]]);
    // Start, nine arc points around y 40 bulging right, end.
    expect(jumped).toHaveLength(2 + 18 + 2);
    expect(jumped[2]).toBeCloseTo(50);
    expect(jumped[3]).toBeCloseTo(32);
    expect(Math.max(...jumped.filter((_, i) => i % 2 === 0))).toBeCloseTo(58);
    expect(jumped[jumped.length - 3]).toBeCloseTo(48);
    // Too near the other run's end, or this run's end: no jump.
    expect(withJumps(vertical, [[40, 47, 100]])).toHaveLength(4);
    expect(withJumps(vertical, [[95, 0, 100]])).toHaveLength(4);
  });

  it('jumps over another connected pipe of the page, not over itself', () => {
    const across = pipe('h', { waypoints: [{ x: 0, y: 50 }, { x: 200, y: 50 }] });
    const down = pipe('v', { waypoints: [{ x: 100, y: 0 }, { x: 100, y: 120 }] });
    expect(connectedPipePoints(down, [across, down]).length).toBeGreaterThan(4);
    expect(connectedPipePoints(across, [across, down])).toEqual([0, 50, 200, 50]);
  });
});
