// Benchmark page: 8 pens × 100,000 rows of stored history. `?side=subject`
// draws them as the trend view does (the view's chart pane: rows to columns,
// thinning, uPlot); `?side=baseline` hands the same data, already as
// columns, to a bare uPlot with the same size and series. The runner
// (trend.mjs) drives it through window.__bench.
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import { TrendChart } from '../src/views/trend/trendChart';
import { PEN_COLORS, localText, seriesOf, type HistoryRow, type Pen, type Series } from '../src/views/trend/trendLogic';

const SIDE = new URLSearchParams(location.search).get('side') === 'baseline' ? 'baseline' : 'subject';
const PENS = 8;
const ROWS = 100_000;
const W = 1600;
const H = 900;
const host = document.getElementById('chart')!;

const start = new Date(2026, 0, 1, 0, 0, 0).getTime();
const pens: Pen[] = Array.from({ length: PENS }, (_, p) => ({
  id: `p${p}`,
  key: `TAG${p}`,
  name: `TAG${p}`,
  color: PEN_COLORS[p],
  unit: '',
  visible: true,
  tagType: 'AI',
  groupId: 0,
}));
const built: HistoryRow[] = [];
const cols: number[][] = [[], ...pens.map(() => [])];
for (let i = 0; i < ROWS; i++) {
  const t = start + i * 1000;
  const row: HistoryRow = { time: localText(new Date(t)).replace('T', ' ') };
  cols[0].push(t / 1000);
  pens.forEach((p, k) => {
    const v = Math.round((50 + 30 * Math.sin(i / (400 + 90 * k)) + 5 * Math.sin(i / 7 + k)) * 100) / 100;
    row[p.key] = v;
    cols[k + 1].push(v);
  });
  built.push(row);
}
// The rows as the view has them: parsed from the history route's JSON answer.
const rows = JSON.parse(JSON.stringify(built)) as HistoryRow[];
const zoom = { min: cols[0][ROWS * 0.45], max: cols[0][ROWS * 0.55] };
const flush = async () => {
  // uPlot commits its drawing in a microtask: wait for it.
  await Promise.resolve();
  await Promise.resolve();
};

let chart: TrendChart | null = null;
let plot: uPlot | null = null;
const theme = { axis: '#94a3b8', grid: '#334155' };
// What the history worker hands the view, off the page's thread.
const keys = pens.map((p) => p.key);
const readAnswer = (): Series => seriesOf(rows, keys);
let series = readAnswer();
const input = { pens, range: 'custom' as const, yMin: null, yMax: null };

const bare = (): uPlot.Options => ({
  width: W,
  height: H,
  legend: { show: false },
  cursor: { drag: { x: true, y: false } },
  scales: { x: { time: true } },
  series: [{}, ...pens.map((p) => ({ label: p.name, stroke: p.color, width: 1.5, points: { show: false } }))],
});

async function firstDraw(): Promise<number> {
  chart?.destroy();
  plot?.destroy();
  chart = null;
  plot = null;
  const t0 = performance.now();
  if (SIDE === 'subject') {
    // A fresh series, as after a query.
    series = { ...series };
    chart = new TrendChart(host, theme, () => undefined);
    chart.update({ ...input, series, zoom: null }, W, H);
  } else {
    plot = new uPlot(bare(), cols as uPlot.AlignedData, host);
  }
  await flush();
  return performance.now() - t0;
}

async function zoomFrame(): Promise<number> {
  const t0 = performance.now();
  if (SIDE === 'subject') chart!.update({ ...input, series, zoom }, W, H);
  else plot!.setScale('x', zoom);
  await flush();
  return performance.now() - t0;
}

async function unzoom(): Promise<void> {
  if (SIDE === 'subject') chart!.update({ ...input, series, zoom: null }, W, H);
  else plot!.setScale('x', { min: cols[0][0], max: cols[0][ROWS - 1] });
  await flush();
}

/** For information: reading the answer into a series, which the history worker does off the page's thread. */
function prepare(): number {
  const t0 = performance.now();
  readAnswer();
  return performance.now() - t0;
}

const points = () => (SIDE === 'subject' ? Number(host.dataset.points) : plot ? plot.data[0].length : 0);

(window as unknown as { __bench: unknown }).__bench = { firstDraw, zoomFrame, unzoom, points, prepare, pens: PENS, rows: ROWS };
