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
import { build } from 'vite';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';
import { chromium } from 'playwright-core';

const RATIO_GOAL = 1.3;
const FLAGS = ['rounds', 'warmup'];
const flags = Object.fromEntries(
  process.argv.slice(2).map((a) => {
    const [k, v] = a.replace(/^--/, '').split('=');
    if (!FLAGS.includes(k) || v === undefined || !Number.isFinite(Number(v))) {
      console.error(`bad option ${a}; options: ${FLAGS.map((f) => `--${f}=N`).join(' ')}`);
      process.exit(2);
    }
    return [k, Number(v)];
  }),
);
const rounds = Math.max(4, flags.rounds ?? 30);
const warmup = Math.max(0, flags.warmup ?? 4);

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return { min: s[0], median: s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2, max: s[s.length - 1] };
};

const here = new URL('.', import.meta.url).pathname;
const out = mkdtempSync(join(tmpdir(), 'ombrel-ui-bench-trend-'));
let server;
let browser;
try {
  await build({
    root: here,
    base: './',
    logLevel: 'warn',
    define: { __OMBREL_UI_VERSION__: '"bench"' },
    build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 4096, rollupOptions: { input: join(here, 'trend.html') } },
  });
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  server = createServer((req, res) => {
    const path = join(out, decodeURIComponent((req.url ?? '/').split('?')[0]));
    try {
      const body = readFileSync(path);
      res.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-dev-shm-usage', '--site-per-process'] });
  const hosts = { subject: '127.0.0.1', baseline: 'localhost' };
  const sides = {};
  for (const side of ['subject', 'baseline']) {
    const page = await browser.newPage({ viewport: { width: 1700, height: 1000 } });
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(`http://${hosts[side]}:${port}/trend.html?side=${side}`);
    await page.waitForFunction(() => window.__bench, null, { timeout: 60000 });
    sides[side] = { page, problems, first: [], zoom: [] };
  }
  const info = await sides.subject.page.evaluate(() => ({ pens: window.__bench.pens, rows: window.__bench.rows }));
  console.log(`data: ${info.pens} pens × ${info.rows} rows; ${warmup} warm-up and ${rounds} measured rounds, ABBA`);

  const firstRatios = [];
  const zoomRatios = [];
  const drawn = {};
  for (let k = 0; k < warmup + rounds; k++) {
    const order = k % 4 === 0 || k % 4 === 3 ? ['subject', 'baseline'] : ['baseline', 'subject'];
    const took = {};
    for (const side of order) {
      const s = sides[side];
      const first = await s.page.evaluate(() => window.__bench.firstDraw());
      drawn[side] = await s.page.evaluate(() => window.__bench.points());
      const zoom = await s.page.evaluate(() => window.__bench.zoomFrame());
      await s.page.evaluate(() => window.__bench.unzoom());
      took[side] = { first, zoom };
      if (k >= warmup) {
        s.first.push(first);
        s.zoom.push(zoom);
      }
    }
    if (k >= warmup) {
      firstRatios.push(took.subject.first / Math.max(took.baseline.first, 0.001));
      zoomRatios.push(took.subject.zoom / Math.max(took.baseline.zoom, 0.001));
    }
  }
  for (const side of ['subject', 'baseline']) if (sides[side].problems.length) throw new Error(`${side}: ${sides[side].problems.join('; ')}`);
  if (!(drawn.subject > 0 && drawn.baseline > 0)) throw new Error(`nothing drawn: ${JSON.stringify(drawn)}`);
  console.log(`points handed to uPlot: subject ${drawn.subject}, baseline ${drawn.baseline}`);

  const prep = [];
  for (let i = 0; i < 8; i++) prep.push(await sides.subject.page.evaluate(() => window.__bench.prepare()));
  console.log(`for information, not in the subject's time: reading the answer into columns, done in the history worker off the page's thread: p50 ${pct(prep, 50).toFixed(2)} ms`);
  const f = (v) => v.toFixed(2).padStart(9);
  console.log(`${'main-thread ms'.padEnd(26)}${'p50'.padStart(9)}${'p95'.padStart(9)}`);
  for (const side of ['subject', 'baseline']) {
    const s = sides[side];
    console.log(`${`${side} first draw`.padEnd(26)}${f(pct(s.first, 50))}${f(pct(s.first, 95))}`);
    console.log(`${`${side} zoom frame`.padEnd(26)}${f(pct(s.zoom, 50))}${f(pct(s.zoom, 95))}`);
  }
  let met = true;
  for (const [what, ratios] of [['first draw', firstRatios], ['zoom frame', zoomRatios]]) {
    const r = stats(ratios);
    const ok = r.median <= RATIO_GOAL;
    met &&= ok;
    console.log(`ratio ${what} (subject/baseline)  min ${r.min.toFixed(3)}  median ${r.median.toFixed(3)}  max ${r.max.toFixed(3)}  goal <= ${RATIO_GOAL}: ${ok ? 'met' : 'MISSED'}`);
  }
  process.exitCode = met ? 0 : 1;
} catch (e) {
  console.error(e);
  process.exitCode = 2;
} finally {
  await browser?.close();
  server?.close();
  rmSync(out, { recursive: true, force: true });
}
