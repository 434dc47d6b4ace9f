// Logic designer benchmark in headless Chromium: a sheet of 2,000 blocks and
// 3,000 wires with live values, drawn by the designer's canvas (subject)
// against plain react-konva shapes of the same count (baseline).
//
//   node bench/logic.mjs [--frames=120] [--updates=60] [--period=1000] [--warmup=6]
//
// Each side runs in its own page on its own site, so in its own renderer
// process; its main-thread time is the TaskDuration Chromium counts for that
// process. Two measures, rounds alternating ABBA:
//   pan/zoom frame time: one view change (pan and zoom) to the end of the
//   frame that draws it;
//   update time: one set of new values for every block's outputs (one every
//   period, as the live display polls once a second) to the end of the frame
//   that draws it.
// Goal: subject/baseline at most 1.5 at the median for both.
// Exit 1 when a goal is missed, 2 when the benchmark fails.
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';
import { chromium } from 'playwright-core';

const RATIO_GOAL = 1.5;

const FLAGS = ['frames', 'updates', 'period', 'warmup'];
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
const frames = Math.max(4, flags.frames ?? 120);
const updates = Math.max(4, flags.updates ?? 60);
const period = Math.max(50, flags.period ?? 1000);
const warmup = Math.max(0, flags.warmup ?? 6);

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
const out = mkdtempSync(join(tmpdir(), 'ombrel-ui-bench-logic-'));
let server;
let browser;
try {
  await build({
    root: here,
    base: './',
    logLevel: 'warn',
    plugins: [react()],
    define: { __OMBREL_UI_VERSION__: '"bench"' },
    build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 4096, rollupOptions: { input: join(here, 'logic.html') } },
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
    const page = await browser.newPage({ viewport: { width: 1600, height: 900 } });
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(`http://${hosts[side]}:${port}/logic.html?side=${side}`);
    await page.waitForFunction(() => window.__bench, null, { timeout: 60000 });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    sides[side] = { page, cdp, problems, frame: [], update: [], undrawn: 0 };
  }
  const procs = await (await browser.newBrowserCDPSession()).send('SystemInfo.getProcessInfo');
  if (procs.processInfo.filter((p) => p.type === 'renderer').length < 2) throw new Error('subject and baseline share a renderer process');
  const info = await sides.subject.page.evaluate(() => ({ blocks: window.__bench.blocks, wires: window.__bench.wires, shapes: window.__bench.shapes() }));
  const baseShapes = await sides.baseline.page.evaluate(() => window.__bench.shapes());
  console.log(`sheet: ${info.blocks} blocks, ${info.wires} wires; Konva shapes: subject ${info.shapes}, baseline ${baseShapes}`);

  const taskMs = async (cdp) => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  };

  /** Rounds of `call` on both sides, ABBA; answers the per-round ratios and fills each side's `key` list. */
  async function rounds(n, key, call, gap) {
    const ratios = [];
    for (let k = 0; k < warmup + n; k++) {
      const began = Date.now();
      const order = k % 4 === 0 || k % 4 === 3 ? ['subject', 'baseline'] : ['baseline', 'subject'];
      const took = {};
      for (const side of order) {
        const s = sides[side];
        const before = await taskMs(s.cdp);
        const r = await s.page.evaluate(call, k);
        took[side] = (await taskMs(s.cdp)) - before;
        if (k >= warmup) {
          s[key].push(took[side]);
          if (!r.drawn) s.undrawn++;
        }
      }
      if (k >= warmup) ratios.push(took.subject / Math.max(took.baseline, 0.001));
      if (gap) await sleep(Math.max(0, gap - (Date.now() - began)));
    }
    return ratios;
  }

  console.log(`\n${warmup} warm-up and ${frames} measured pan/zoom frames each, ABBA`);
  const frameRatios = await rounds(frames, 'frame', (k) => window.__bench.view(k), 0);
  console.log(`${warmup} warm-up and ${updates} measured updates each, one every ${period} ms, ABBA`);
  const updateRatios = await rounds(updates, 'update', (k) => window.__bench.update(k), period);
  for (const side of ['subject', 'baseline']) {
    const s = sides[side];
    if (s.problems.length) throw new Error(`${side}: ${s.problems.join('; ')}`);
    if (s.undrawn > 0) throw new Error(`${side}: ${s.undrawn} changes drew nothing`);
  }

  const f = (v) => v.toFixed(2).padStart(9);
  console.log(`\n${'main-thread ms'.padEnd(30)}${'p50'.padStart(9)}${'p95'.padStart(9)}`);
  for (const [key, name] of [['frame', 'pan/zoom frame'], ['update', 'update']])
    for (const side of ['subject', 'baseline']) console.log(`${`${side} ${name}`.padEnd(30)}${f(pct(sides[side][key], 50))}${f(pct(sides[side][key], 95))}`);
  let met = true;
  for (const [name, ratios, key] of [['pan/zoom frame', frameRatios, 'frame'], ['update', updateRatios, 'update']]) {
    const r = stats(ratios);
    const p95 = pct(sides.subject[key], 95) / Math.max(pct(sides.baseline[key], 95), 0.001);
    const ok = r.median <= RATIO_GOAL;
    met &&= ok;
    console.log(`${name.padEnd(15)} ratio (subject/baseline)  min ${r.min.toFixed(3)}  median ${r.median.toFixed(3)}  max ${r.max.toFixed(3)}  p95/p95 ${p95.toFixed(3)}  goal median <= ${RATIO_GOAL}: ${ok ? 'met' : 'MISSED'}`);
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
