// Trend chart benchmark in headless Chromium: 8 pens × 100,000 rows drawn by
// the trend view's chart pane (subject: the series the history worker reads
// off the page's thread, thinned to 2,000 rows with each pen's extremes
// kept, uPlot) against a bare uPlot given the same data as columns
// (baseline). Two measures per round, each the main-thread time from the
// call to the end of uPlot's drawing: the first draw of a fresh chart, and
// the frame of a zoom to the middle tenth of the range (the subject thins the
// zoomed stretch anew). Rounds alternate ABBA, each side in its own renderer
// process. The worker's reading of the answer is printed for information.
// Goal: subject/baseline at most 1.3 at the median for both measures.
//
//   node bench/trend.mjs [--rounds=30] [--warmup=4]
//
// Exit 1 when a goal is missed, 2 when the benchmark fails.
import { abbaRounds, noPageErrors, openSides, parseFlags, pct, ratio, runBench, SIDES, span, stats, ms, verdict } from './benchKit.mjs';

const RATIO_GOAL = 1.3;
const flags = parseFlags(['rounds', 'warmup']);
const rounds = Math.max(4, flags.rounds ?? 30);
const warmup = Math.max(0, flags.warmup ?? 4);

await runBench({ html: 'trend.html', tmpName: 'ombrel-ui-bench-trend-', react: false }, async ({ browser, port }) => {
  const sides = await openSides(browser, port, 'trend.html', { viewport: { width: 1700, height: 1000 }, timeout: 60000 }, () => ({ first: [], zoom: [] }));
  const info = await sides.subject.page.evaluate(() => ({ pens: window.__bench.pens, rows: window.__bench.rows }));
  console.log(`data: ${info.pens} pens × ${info.rows} rows; ${warmup} warm-up and ${rounds} measured rounds, ABBA`);

  const drawn = {};
  const took = await abbaRounds({ warmup, count: rounds }, async (side, k, measured) => {
    const s = sides[side];
    const first = await s.page.evaluate(() => window.__bench.firstDraw());
    drawn[side] = await s.page.evaluate(() => window.__bench.points());
    const zoom = await s.page.evaluate(() => window.__bench.zoomFrame());
    await s.page.evaluate(() => window.__bench.unzoom());
    if (measured) {
      s.first.push(first);
      s.zoom.push(zoom);
    }
    return { first, zoom };
  });
  const firstRatios = took.map((t) => ratio(t.subject.first, t.baseline.first));
  const zoomRatios = took.map((t) => ratio(t.subject.zoom, t.baseline.zoom));
  noPageErrors(sides);
  if (!(drawn.subject > 0 && drawn.baseline > 0)) throw new Error(`nothing drawn: ${JSON.stringify(drawn)}`);
  console.log(`points handed to uPlot: subject ${drawn.subject}, baseline ${drawn.baseline}`);

  const prep = [];
  for (let i = 0; i < 8; i++) prep.push(await sides.subject.page.evaluate(() => window.__bench.prepare()));
  console.log(`for information, not in the subject's time: reading the answer into columns, done in the history worker off the page's thread: p50 ${pct(prep, 50).toFixed(2)} ms`);
  console.log(`${'main-thread ms'.padEnd(26)}${'p50'.padStart(9)}${'p95'.padStart(9)}`);
  for (const side of SIDES) {
    const s = sides[side];
    console.log(`${`${side} first draw`.padEnd(26)}${ms(pct(s.first, 50))}${ms(pct(s.first, 95))}`);
    console.log(`${`${side} zoom frame`.padEnd(26)}${ms(pct(s.zoom, 50))}${ms(pct(s.zoom, 95))}`);
  }
  let met = true;
  for (const [what, ratios] of [['first draw', firstRatios], ['zoom frame', zoomRatios]]) {
    const r = stats(ratios);
    const ok = r.median <= RATIO_GOAL;
    met &&= ok;
    console.log(`ratio ${what} (subject/baseline)  ${span(r)}  goal <= ${RATIO_GOAL}: ${verdict(ok)}`);
  }
  return met;
});
