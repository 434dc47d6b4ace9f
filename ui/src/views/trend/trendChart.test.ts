import { describe, expect, it } from 'vitest';
import { chartColumns } from './trendChart';
import type { Pen, Series } from './trendLogic';

const pen = (key: string) => ({ key }) as Pen;
function series(xs: number[], a: (x: number) => number): Series {
  return { times: xs.map(String), xs: Float64Array.from(xs), values: { A: Float64Array.from(xs, a) } };
}

describe('what a pane draws', () => {
  const xs = Array.from({ length: 5000 }, (_, i) => i);
  const spike = (x: number) => (x === 3001 ? 1e6 : x === 3999 ? Number.NaN : 1);

  it('thins the whole range, keeps the spike, and leaves gaps as gaps', () => {
    const [x, a] = chartColumns({ pens: [pen('A')], series: series(xs, spike), zoom: null }) as [number[], Array<number | null>];
    expect(x.length).toBe(1667);
    expect(x).toContain(3001);
    expect(x).not.toContain(3000);
    expect(a[x.indexOf(3999)]).toBeNull();
  });

  it('a zoom takes the stretch with both ends, in order or not, and thins it anew', () => {
    const zoom = { min: 1000, max: 1999 };
    const [x] = chartColumns({ pens: [pen('A')], series: series(xs, spike), zoom }) as [number[]];
    expect([x.length, x[0], x[x.length - 1]]).toEqual([1000, 1000, 1999]);
    const shuffled = [...xs.slice(2500), ...xs.slice(0, 2500)];
    const [y, a] = chartColumns({ pens: [pen('A')], series: series(shuffled, spike), zoom }) as [number[], number[]];
    expect(y).toEqual(x);
    expect(a.every((v) => v === 1)).toBe(true);
  });

  it('a pen without a column in the answer is drawn as a gap', () => {
    const [, a, b] = chartColumns({ pens: [pen('A'), pen('GONE')], series: series([1, 2], () => 5), zoom: null }) as Array<Array<number | null>>;
    expect([a, b]).toEqual([[5, 5], [null, null]]);
  });
});
