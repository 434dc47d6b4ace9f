// Equipment page benchmark in headless Chromium: a plant page of 300
// equipment components with 600 bound tags, all changing on every update,
// drawn by the page canvas (subject) against the same layout as 300 plain
// react-konva rectangles (baseline), both fed through the live tag store.
//
//   node bench/equipment.mjs [--updates=120] [--period=500] [--soak-minutes=10] [--sample-seconds=30]
//
// Each side runs in its own page on its own site, so in its own renderer
// process; its main-thread time is the TaskDuration that Chromium counts for
// that process (DevTools Performance metrics). Main-thread time per update:
// from the store update to the end of the frame that drew it. Busy time per
// period: everything the page did from one update to the next (animation
// included), for information. Rounds alternate ABBA, one update every period.
// Goal: subject/baseline time per update at most 1.5 at the median.
//
// Then the soak: both pages update themselves every period for N minutes;
// the JS heap is read after a forced GC every sample period. Goal: the
// subject's heap in the last third of the samples under 5% above the first
// third. Exit 1 when either goal is missed, 2 when the benchmark fails.
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';
import { chromium } from 'playwright-core';

const RATIO_GOAL = 1.5;
const HEAP_GOAL = 0.05;

const FLAGS = ['updates', 'period', 'soak-minutes', 'sample-seconds', 'warmup'];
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
const period = Math.max(50, flags.period ?? 500);
const soakMinutes = Math.max(0, flags['soak-minutes'] ?? 10);
const sampleSeconds = Math.max(1, flags['sample-seconds'] ?? 30);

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
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

const here = new URL('.', import.meta.url).pathname;
const out = mkdtempSync(join(tmpdir(), 'ombrel-ui-bench-equipment-'));
let server;
let browser;
try {
  await build({
    root: here,
    base: './',
    logLevel: 'warn',
    plugins: [react()],
    define: { __OMBREL_UI_VERSION__: '"bench"' },
    build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 4096, rollupOptions: { input: join(here, 'equipment.html') } },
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
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--site-per-process', '--enable-precise-memory-info', '--js-flags=--expose-gc'],
  });

  // Two sites, two renderer processes: neither side's timers run on the other's main thread.
  const hosts = { subject: '127.0.0.1', baseline: 'localhost' };
  const sides = {};
  for (const side of ['subject', 'baseline']) {
    const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(`http://${hosts[side]}:${port}/equipment.html?side=${side}`);
    await page.waitForFunction(() => window.__bench, null, { timeout: 30000 });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    sides[side] = { page, cdp, problems, update: [], busy: [], undrawn: 0, heap: [] };
  }
  const info = await sides.subject.page.evaluate(() => ({ components: window.__bench.components, tags: window.__bench.tags, mix: window.__bench.mix, groups: window.__bench.groups, shapes: window.__bench.shapes() }));
  const baseShapes = await sides.baseline.page.evaluate(() => window.__bench.shapes());
  const procs = await (await browser.newBrowserCDPSession()).send('SystemInfo.getProcessInfo');
  const renderers = procs.processInfo.filter((p) => p.type === 'renderer').length;
  if (renderers < 2) throw new Error(`subject and baseline share a renderer process (${renderers} renderer)`);
  console.log(`page: ${info.components} components, ${info.tags} bound tags, ${info.shapes} Konva shapes (baseline ${baseShapes}); groups: ${info.groups.join(', ')}`);
  console.log(`types: ${info.mix.map(([t, n]) => `${t}×${n}`).join(' ')}`);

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

  let heapMet = true;
  if (soakMinutes > 0) {
    console.log(`\nsoak: ${soakMinutes} min, an update every ${period} ms, heap after a forced GC every ${sampleSeconds} s`);
    const samples = Math.max(3, Math.round((soakMinutes * 60) / sampleSeconds) + 1);
    const start = Date.now();
    for (const side of ['subject', 'baseline']) await sides[side].page.evaluate(([step, ms]) => window.__bench.soak(step, ms), [warmup + updates, period]);
    for (let i = 0; i < samples; i++) {
      if (i > 0) await sleep(Math.max(0, start + i * sampleSeconds * 1000 - Date.now()));
      const line = [];
      for (const side of ['subject', 'baseline']) {
        const mb = (await sides[side].page.evaluate(() => window.__bench.heap())) / 1048576;
        sides[side].heap.push([(Date.now() - start) / 60000, mb]);
        line.push(`${side} ${mb.toFixed(2)} MB`);
      }
      console.log(`  ${((Date.now() - start) / 1000).toFixed(0).padStart(4)} s  ${line.join('  ')}`);
    }
    for (const side of ['subject', 'baseline']) await sides[side].page.evaluate(() => window.__bench.stopSoak());
    for (const side of ['subject', 'baseline']) {
      const h = sides[side].heap;
      if (h.some(([, mb]) => !Number.isFinite(mb))) throw new Error('no heap figures: Chromium without --enable-precise-memory-info?');
      const third = Math.max(1, Math.floor(h.length / 3));
      const first = mean(h.slice(0, third).map(([, mb]) => mb));
      const last = mean(h.slice(-third).map(([, mb]) => mb));
      const mt = mean(h.map(([t]) => t));
      const mm = mean(h.map(([, mb]) => mb));
      const slope = h.reduce((a, [t, mb]) => a + (t - mt) * (mb - mm), 0) / Math.max(1e-9, h.reduce((a, [t]) => a + (t - mt) ** 2, 0));
      const growth = last / first - 1;
      console.log(`${side.padEnd(9)} heap first third ${first.toFixed(2)} MB, last third ${last.toFixed(2)} MB, growth ${(growth * 100).toFixed(2)}%, slope ${(slope * 1024).toFixed(1)} KB/min`);
      if (side === 'subject') heapMet = growth < HEAP_GOAL;
    }
    console.log(`goal: subject heap growth < ${HEAP_GOAL * 100}% from the first to the last third: ${heapMet ? 'met' : 'MISSED'}`);
    for (const side of ['subject', 'baseline']) if (sides[side].problems.length) throw new Error(`${side}: ${sides[side].problems.join('; ')}`);
  }
  process.exitCode = ratioMet && heapMet ? 0 : 1;
} catch (e) {
  console.error(e);
  process.exitCode = 2;
} finally {
  await browser?.close();
  server?.close();
  rmSync(out, { recursive: true, force: true });
}
