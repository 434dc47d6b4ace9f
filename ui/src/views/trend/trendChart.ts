// One chart pane: uPlot over the pane's pens, the x axis labelled as the view
// labels rows, a drag to zoom that is reported to the view (which zooms every
// pane and thins the zoomed stretch anew), and the pane's fixed or automatic
// Y range. Kept apart from React so the benchmark draws exactly what the
// view draws.
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import { axisLabel, localText, thinIndexes, type Pen, type Series, type TimeRange } from './trendLogic';

export interface ChartInput {
  pens: readonly Pen[];
  /** The whole range, outliers already removed. */
  series: Series;
  range: TimeRange;
  yMin: number | null;
  yMax: number | null;
  /** Zoomed stretch, seconds since the epoch; null shows the whole range. */
  zoom: { min: number; max: number } | null;
}

export interface ChartTheme {
  axis: string;
  grid: string;
}

/** The first index whose x is at least `x` (the rows are in time order). */
function lowerBound(xs: Float64Array, x: number): number {
  let lo = 0;
  let hi = xs.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (xs[mid] < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const ordered = new WeakMap<Float64Array, boolean>();
function inOrder(xs: Float64Array): boolean {
  let v = ordered.get(xs);
  if (v === undefined) {
    v = true;
    for (let i = 1; i < xs.length && v; i++) if (!(xs[i] >= xs[i - 1])) v = false;
    ordered.set(xs, v);
  }
  return v;
}

/** Rows inside the zoom and thinned to what the pane draws, as uPlot columns. */
export function chartColumns(input: Pick<ChartInput, 'pens' | 'series' | 'zoom'>): uPlot.AlignedData {
  const s = input.series;
  let none: Float64Array | null = null;
  const cols = input.pens.map((p) => s.values[p.key] ?? (none ??= new Float64Array(s.xs.length).fill(NaN)));
  let xs = s.xs;
  let from = 0;
  let to = xs.length;
  if (input.zoom && inOrder(xs)) {
    from = lowerBound(xs, input.zoom.min);
    to = lowerBound(xs, input.zoom.max + 1e-9);
  } else if (input.zoom) {
    // Out of order: the stretch is picked row by row.
    const { min, max } = input.zoom;
    const pick: number[] = [];
    for (let i = 0; i < xs.length; i++) if (xs[i] >= min && xs[i] <= max) pick.push(i);
    xs = Float64Array.from(pick, (i) => s.xs[i]);
    for (let k = 0; k < cols.length; k++) {
      const col = cols[k];
      cols[k] = Float64Array.from(pick, (i) => col[i]);
    }
    to = pick.length;
  }
  const kept = thinIndexes(from, to, cols);
  const value = (col: Float64Array) => kept.map((i) => {
    const v = col[i];
    return v === v ? v : null;
  });
  return [kept.map((i) => xs[i]), ...cols.map(value)] as uPlot.AlignedData;
}

export class TrendChart {
  private plot: uPlot | null = null;
  private input: ChartInput | null = null;
  private signature = '';

  constructor(
    private readonly host: HTMLElement,
    private readonly theme: ChartTheme,
    private readonly onZoom: (z: { min: number; max: number } | null) => void,
  ) {}

  update(input: ChartInput, width: number, height: number): void {
    this.input = input;
    const data = chartColumns(input);
    const sig = JSON.stringify([input.pens.map((p) => [p.key, p.color, p.visible, p.name, p.unit]), input.range, input.yMin, input.yMax, this.theme]);
    if (!this.plot || sig !== this.signature) {
      this.plot?.destroy();
      this.signature = sig;
      this.plot = new uPlot(this.options(input, width, height), data, this.host);
    } else {
      // Only the time axis follows the new stretch; each pane's Y range is its own setting.
      const plot = this.plot;
      const xs = data[0] as number[];
      plot.batch(() => {
        plot.setData(data, false);
        if (xs.length > 0) plot.setScale('x', { min: xs[0], max: xs[xs.length - 1] });
      });
    }
    this.mark(data);
  }

  resize(width: number, height: number): void {
    this.plot?.setSize({ width, height });
  }

  destroy(): void {
    this.plot?.destroy();
    this.plot = null;
  }

  /** What the pane shows, for tests and the status line. */
  private mark(data: uPlot.AlignedData): void {
    const xs = data[0] as number[];
    this.host.dataset.points = String(xs.length);
    this.host.dataset.xMin = xs.length ? String(xs[0]) : '';
    this.host.dataset.xMax = xs.length ? String(xs[xs.length - 1]) : '';
  }

  private options(input: ChartInput, width: number, height: number): uPlot.Options {
    const { axis, grid } = this.theme;
    const fixed = input.yMin !== null || input.yMax !== null;
    return {
      width,
      height,
      legend: { show: false },
      cursor: { drag: { x: true, y: false, setScale: false }, sync: { key: 'trend' } },
      scales: {
        x: { time: true },
        y: fixed
          ? { auto: false, range: (_u, lo, hi) => [input.yMin ?? lo, input.yMax ?? hi] }
          : { auto: true },
      },
      axes: [
        {
          stroke: axis,
          grid: { stroke: grid, width: 1 },
          ticks: { stroke: grid, width: 1 },
          values: (_u, splits) => splits.map((s) => axisLabel(localText(new Date(s * 1000)), input.range)),
        },
        { stroke: axis, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid, width: 1 }, size: 56 },
      ],
      series: [
        {},
        ...input.pens.map((p) => ({
          label: p.name,
          stroke: p.color,
          width: 1.5,
          show: p.visible,
          spanGaps: false,
          points: { show: false },
        })),
      ],
      hooks: {
        setSelect: [
          (u: uPlot) => {
            // A drag selects a stretch; the view zooms every pane to it.
            if (u.select.width < 4) return;
            const min = u.posToVal(u.select.left, 'x');
            const max = u.posToVal(u.select.left + u.select.width, 'x');
            u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
            this.onZoom({ min, max });
          },
        ],
      },
    };
  }

  /** The input last drawn. */
  current(): ChartInput | null {
    return this.input;
  }
}
