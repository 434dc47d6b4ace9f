// Alarm window benchmark in headless Chromium: 2,000 active alarms with 200
// changes per second (20 on every update, one update every 100 ms), drawn by
// the alarm views' list (subject: counts, filter, search, sorting, visible
// rows only) against a plain table of the same rows (baseline), both fed
// through one store.
//
//   node bench/alarmWindow.mjs [--updates=200] [--period=100] [--warmup=10]
//
// Each side runs in its own page on its own site, so in its own renderer
// process; its main-thread time is the TaskDuration that Chromium counts for
// that process. Main-thread time per update: from the store update to the
// end of the frame that shows it. Rounds alternate ABBA.
// Goal: subject/baseline time per update at most 1.5 at the median.
// Exit 1 when the goal is missed, 2 when the benchmark fails.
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
const updates = Math.max(4, flags.updates ?? 200);
const warmup = Math.max(0, flags.warmup ?? 10);
const period = Math.max(20, flags.period ?? 100);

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
const out = mkdtempSync(join(tmpdir(), 'ombrel-ui-bench-alarms-'));
let server;
let browser;
try {
  await build({
    root: here,
    base: './',
    logLevel: 'warn',
    plugins: [react()],
    define: { __OMBREL_UI_VERSION__: '"bench"' },
    build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 4096, rollupOptions: { input: join(here, 'alarmWindow.html') } },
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
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(`http://${hosts[side]}:${port}/alarmWindow.html?side=${side}`);
    await page.waitForFunction(() => window.__bench, null, { timeout: 30000 });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    sides[side] = { page, cdp, problems, update: [], rows: 0 };
  }
  const info = await sides.subject.page.evaluate(() => ({ active: window.__bench.active, changes: window.__bench.changes }));
  const procs = await (await browser.newBrowserCDPSession()).send('SystemInfo.getProcessInfo');
  if (procs.processInfo.filter((p) => p.type === 'renderer').length < 2) throw new Error('subject and baseline share a renderer process');
  console.log(`${info.active} active alarms, ${info.changes} changes per update, one update every ${period} ms (${Math.round((info.changes * 1000) / period)} changes/s)`);

  const taskMs = async (cdp) => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  };

  const ratios = [];
  console.log(`${warmup} warm-up and ${updates} measured updates each, ABBA`);
  for (let k = 0; k < warmup + updates; k++) {
    const began = Date.now();
    const order = k % 4 === 0 || k % 4 === 3 ? ['subject', 'baseline'] : ['baseline', 'subject'];
    const took = {};
    for (const side of order) {
      const s = sides[side];
      const before = await taskMs(s.cdp);
      const r = await s.page.evaluate((step) => window.__bench.update(step), k);
      const after = await taskMs(s.cdp);
      if (!r.drawn) throw new Error(`${side}: update ${k} drew nothing`);
      s.rows = r.rows;
      took[side] = after - before;
      if (k >= warmup) s.update.push(took[side]);
    }
    if (k >= warmup) ratios.push(took.subject / Math.max(took.baseline, 0.001));
    await sleep(Math.max(0, period - (Date.now() - began)));
  }
  for (const side of ['subject', 'baseline']) if (sides[side].problems.length) throw new Error(`${side}: ${sides[side].problems.join('; ')}`);

  const f = (v) => v.toFixed(2).padStart(9);
  console.log(`${'main-thread ms per update'.padEnd(30)}${'p50'.padStart(9)}${'p95'.padStart(9)}   rows in the document`);
  for (const side of ['subject', 'baseline']) {
    const s = sides[side];
    console.log(`${side.padEnd(30)}${f(pct(s.update, 50))}${f(pct(s.update, 95))}   ${s.rows}`);
  }
  const r = stats(ratios);
  console.log(`ratio per update (subject/baseline)  min ${r.min.toFixed(3)}  median ${r.median.toFixed(3)}  max ${r.max.toFixed(3)}`);
  const met = r.median <= RATIO_GOAL;
  console.log(`goal: median ratio per update <= ${RATIO_GOAL}: ${r.median.toFixed(3)} -> ${met ? 'met' : 'MISSED'}`);
  process.exitCode = met ? 0 : 1;
} catch (e) {
  console.error(e);
  process.exitCode = 2;
} finally {
  await browser?.close();
  server?.close();
  rmSync(out, { recursive: true, force: true });
}
