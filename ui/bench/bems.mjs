// Building energy dashboard benchmark in headless Chromium: 200 power
// meters whose power and energy change on every update, shown by the
// building energy dashboard (subject: cards, monthly chart, usage by
// category, all derived from the meters in the page) against a plain table
// of the same 200 meters' numbers (baseline).
//
//   node bench/bems.mjs [--updates=120] [--period=1000] [--warmup=8]
//
// Each side runs in its own page on its own site, so in its own renderer
// process; its main-thread time is the TaskDuration Chromium counts for that
// process. Main-thread time per update: from handing the meters to the page
// to the end of the frame that shows them. Rounds alternate ABBA, one update
// every period (a second, as the meters update). Goal: subject/baseline time
// per update at most 1.5 at the median. Exit 1 when missed, 2 on failure.
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';
import { chromium } from 'playwright-core';

const RATIO_GOAL = 1.5;

const FLAGS = ['updates', 'period', 'warmup'];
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
const updates = Math.max(4, flags.updates ?? 120);
const warmup = Math.max(0, flags.warmup ?? 8);
const period = Math.max(50, flags.period ?? 1000);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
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
const out = mkdtempSync(join(tmpdir(), 'ombrel-ui-bench-bems-'));
let server;
let browser;
try {
  await build({
    root: here,
    base: './',
    logLevel: 'warn',
    plugins: [react()],
    define: { __OMBREL_UI_VERSION__: '"bench"' },
    build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 4096, rollupOptions: { input: join(here, 'bems.html') } },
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
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--site-per-process'],
  });

  // Two sites, two renderer processes: neither side's timers run on the other's main thread.
  const hosts = { subject: '127.0.0.1', baseline: 'localhost' };
  const sides = {};
  for (const side of ['subject', 'baseline']) {
    const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(`http://${hosts[side]}:${port}/bems.html?side=${side}`);
    await page.waitForFunction(() => window.__bench, null, { timeout: 30000 });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    sides[side] = { page, cdp, problems, update: [], busy: [], undrawn: 0 };
  }
  const procs = await (await browser.newBrowserCDPSession()).send('SystemInfo.getProcessInfo');
  const renderers = procs.processInfo.filter((p) => p.type === 'renderer').length;
  if (renderers < 2) throw new Error(`subject and baseline share a renderer process (${renderers} renderer)`);
  const cells = {};
  for (const side of ['subject', 'baseline']) cells[side] = await sides[side].page.evaluate(() => window.__bench.cells());
  console.log(`meters: ${await sides.subject.page.evaluate(() => window.__bench.meters)}; shown cells: subject ${cells.subject}, baseline ${cells.baseline}`);

  const taskMs = async (cdp) => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  };

  const ratios = [];
  console.log(`\n${warmup} warm-up and ${updates} measured updates each, one every ${period} ms, ABBA`);
  for (let k = 0; k < warmup + updates; k++) {
    const began = Date.now();
    const order = k % 4 === 0 || k % 4 === 3 ? ['subject', 'baseline'] : ['baseline', 'subject'];
    const took = {};
    for (const side of order) {
      const s = sides[side];
      const before = await taskMs(s.cdp);
      if (k > warmup) s.busy.push(before - s.last);
      s.last = before;
      const r = await s.page.evaluate((step) => window.__bench.update(step), k);
      const after = await taskMs(s.cdp);
      took[side] = after - before;
      if (k >= warmup) {
        s.update.push(took[side]);
        if (!r.drawn) s.undrawn++;
      }
    }
    if (k >= warmup) ratios.push(took.subject / Math.max(took.baseline, 0.001));
    await sleep(Math.max(0, period - (Date.now() - began)));
  }
  for (const side of ['subject', 'baseline']) {
    const s = sides[side];
    if (s.undrawn > 0) throw new Error(`${side}: ${s.undrawn} updates drew nothing`);
    if (s.problems.length) throw new Error(`${side}: ${s.problems.join('; ')}`);
  }

  const f = (v) => v.toFixed(2).padStart(9);
  console.log(`${'main-thread ms'.padEnd(30)}${'p50'.padStart(9)}${'p95'.padStart(9)}`);
  for (const side of ['subject', 'baseline']) {
    const s = sides[side];
    console.log(`${`${side} per update`.padEnd(30)}${f(pct(s.update, 50))}${f(pct(s.update, 95))}`);
    console.log(`${`${side} per ${period} ms period`.padEnd(30)}${f(pct(s.busy, 50))}${f(pct(s.busy, 95))}`);
  }
  const r = stats(ratios);
  const busyRatio = stats(sides.subject.busy.map((b, i) => b / Math.max(sides.baseline.busy[i], 0.001)));
  console.log(`ratio per update (subject/baseline)  min ${r.min.toFixed(3)}  median ${r.median.toFixed(3)}  max ${r.max.toFixed(3)}`);
  console.log(`ratio per period, for information    min ${busyRatio.min.toFixed(3)}  median ${busyRatio.median.toFixed(3)}  max ${busyRatio.max.toFixed(3)}`);
  const ratioMet = r.median <= RATIO_GOAL;
  console.log(`goal: median ratio per update <= ${RATIO_GOAL}: ${r.median.toFixed(3)} -> ${ratioMet ? 'met' : 'MISSED'}`);

  process.exitCode = ratioMet ? 0 : 1;
} catch (e) {
  console.error(e);
  process.exitCode = 2;
} finally {
  await browser?.close();
  server?.close();
  rmSync(out, { recursive: true, force: true });
}
