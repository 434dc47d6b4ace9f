// One chart pane: uPlot over the pane's pens, the x axis labelled as the view
// labels rows, a drag to zoom that is reported to the view (which zooms every
// pane and thins the zoomed stretch anew), and the pane's fixed or automatic
// Y range. Kept apart from React so the benchmark draws exactly what the
// view draws.
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import { axisLabel, localDate, localText, thin, type HistoryRow, type Pen, type TimeRange } from './trendLogic';

export interface ChartInput {
  pens: readonly Pen[];
  /** Rows of the whole range, outliers already removed. */
  rows: readonly HistoryRow[];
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

/** Rows inside the zoom and thinned to what the pane draws, as uPlot columns. */
export function chartColumns(input: Pick<ChartInput, 'pens' | 'rows' | 'zoom'>): uPlot.AlignedData {
  const xs = input.rows.map((r) => (localDate(r.time)?.getTime() ?? NaN) / 1000);
  let idx = xs.map((_, i) => i);
  if (input.zoom) {
    const { min, max } = input.zoom;
    idx = idx.filter((i) => xs[i] >= min && xs[i] <= max);
  }
  const kept = thin(idx, input.pens.map((p) => (i: number) => {
    const v = input.rows[i][p.key];
    return typeof v === 'number' ? v : null;
  }));
  const cols: Array<Array<number | null>> = [kept.map((i) => xs[i])];
  for (const p of input.pens) cols.push(kept.map((i) => {
    const v = input.rows[i][p.key];
    return typeof v === 'number' ? v : null;
  }));
  return cols as uPlot.AlignedData;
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
      this.plot.setData(data, true);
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
