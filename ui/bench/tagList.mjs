// Tag list benchmark in headless Chromium: 50,000 tags, a tenth of their
// values changing on each update, drawn by the tag management dialog
// (subject) against a plain TanStack Virtual list of the same rows
// (baseline), both fed through the live tag store.
//
//   node bench/tagList.mjs [--rounds=40] [--scrolls=12] [--period=500] [--loads=5]
//
// Each side runs in its own page on its own site, so in its own renderer
// process; main-thread time is the TaskDuration Chromium counts for that
// process. A round, sides in ABBA order: one update (from the store update
// to the end of the frame that draws it), then a number of scroll steps of
// 20 rows each (to the end of the frame that draws the new rows); the
// round's scroll figure is the 95th percentile of its steps. Rounds start
// one period apart. Goals: subject/baseline at most 1.5 at the median, for
// the time per update and for the scroll frame p95; and the dialog's first
// paint (median of fresh loads: the first frame that shows the dialog)
// under 300 ms. The time until its rows show (the 50,000-tag reply
// answered after 50 ms, parsed and listed) is reported for information. Exit 1 when a goal is missed, 2 when the
// benchmark fails.
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';
import { chromium } from 'playwright-core';

const RATIO_GOAL = 1.5;
const TAGS = 50_000;

/** The tag list of the benchmark, every field as the tag route answers it, so the reply is as long as the server's. */
function tagMap(n) {
  const kinds = ['AI', 'AO', 'BI', 'BO', 'AD', 'BD', 'VA', 'VD', 'SV'];
  const map = {};
  for (let i = 0; i < n; i++) {
    const type = kinds[i % kinds.length];
    const id = `tag_${i}`;
    (map[type] ??= {})[id] = {
      id, name: `태그 ${i} ${type}`, type, alias: null, mobile_expose: true, address: String(40001 + (i % 9000)), unit: null, scale: 1, deadband: 0,
      description: null, value: '0', comment: null, range_min: '0', range_max: '100', off_label: null, on_label: null, priority: null, ai_anomaly: false,
      data_type: 'Int16', comm_port: '', read_expr: null, write_expr: null, bems_category: null, opcua_expose: true, bacnet_expose: true, mqtt_expose: true,
      modbus_server_address: null, bacnet_object_id: null,
    };
  }
  return map;
}
const PAINT_GOAL_MS = 300;

const FLAGS = ['rounds', 'scrolls', 'period', 'loads', 'warmup'];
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
const rounds = Math.max(4, flags.rounds ?? 40);
const scrolls = Math.max(4, flags.scrolls ?? 12);
const period = Math.max(100, flags.period ?? 500);
const loads = Math.max(1, flags.loads ?? 5);
const warmup = Math.max(0, flags.warmup ?? 4);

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
const out = mkdtempSync(join(tmpdir(), 'ombrel-ui-bench-taglist-'));
let server;
let browser;
try {
  await build({
    root: here,
    base: './',
    logLevel: 'warn',
    plugins: [react()],
    define: { __OMBREL_UI_VERSION__: '"bench"' },
    worker: { format: 'es' },
    build: { outDir: out, emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 8192, rollupOptions: { input: join(here, 'tagList.html') } },
  });
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const tagList = JSON.stringify(tagMap(TAGS));
  const api = (res, body) => {
    res.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
    res.end(body);
  };
  server = createServer((req, res) => {
    // The routes the dialog reads, as the server answers them; the tag list
    // 50 ms late, about what the server takes to read 50,000 tags.
    const url = req.url ?? '/';
    if (url.startsWith('/api/tags?all=true')) return void setTimeout(() => api(res, tagList), url.includes('bench=seed') ? 0 : 50);
    if (url.startsWith('/api/configs')) return api(res, '{"status":"success","data":{"commType":"development"}}');
    if (url.startsWith('/api/modbus/tag-freshness')) return api(res, '{"status":"success","tags":{}}');
    if (url.startsWith('/api/')) {
      res.writeHead(404);
      return void res.end('{}');
    }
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
  const open = async (side) => {
    const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(`http://${hosts[side]}:${port}/tagList.html?side=${side}`);
    await page.waitForFunction(() => window.__bench?.ready(), null, { timeout: 60000 });
    return { page, problems };
  };

  // First paint of the dialog, each load in a fresh page.
  const paints = [];
  for (let i = 0; i < loads; i++) {
    const { page, problems } = await open('subject');
    const p = await page.evaluate(() => window.__bench.firstPaint());
    if (problems.length) throw new Error(problems.join('; '));
    paints.push(p);
    await page.close();
  }
  const paintRows = stats(paints.map((p) => p.rows));
  const paintFrame = stats(paints.map((p) => p.frame));

  const sides = {};
  for (const side of ['subject', 'baseline']) {
    const { page, problems } = await open(side);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    sides[side] = { page, cdp, problems, update: [], scrollP95: [] };
  }
  const procs = await (await browser.newBrowserCDPSession()).send('SystemInfo.getProcessInfo');
  if (procs.processInfo.filter((p) => p.type === 'renderer').length < 2) throw new Error('subject and baseline share a renderer process');
  const shown = {};
  for (const side of ['subject', 'baseline']) shown[side] = await sides[side].page.evaluate(() => window.__bench.shownRows());
  const info = await sides.subject.page.evaluate(() => ({ tags: window.__bench.tags, changed: window.__bench.changed }));
  console.log(`${info.tags} tags, ${info.changed} values changed per update; rows drawn: subject ${shown.subject}, baseline ${shown.baseline}`);

  const taskMs = async (cdp) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value * 1000;
  const updateRatios = [];
  const scrollRatios = [];
  console.log(`${warmup} warm-up and ${rounds} measured rounds, one every ${period} ms: an update and ${scrolls} scroll steps per side, ABBA`);
  for (let k = 0; k < warmup + rounds; k++) {
    const beganAt = Date.now();
    const order = k % 4 === 0 || k % 4 === 3 ? ['subject', 'baseline'] : ['baseline', 'subject'];
    const upd = {};
    const p95 = {};
    for (const side of order) {
      const s = sides[side];
      let before = await taskMs(s.cdp);
      const drawn = await s.page.evaluate((step) => window.__bench.update(step), k);
      let after = await taskMs(s.cdp);
      if (drawn === 0) throw new Error(`${side}: an update left no rows drawn`);
      upd[side] = after - before;
      const steps = [];
      for (let i = 0; i < scrolls; i++) {
        before = after;
        await s.page.evaluate(() => window.__bench.scroll(20));
        after = await taskMs(s.cdp);
        steps.push(after - before);
      }
      p95[side] = pct(steps, 95);
      if (k >= warmup) {
        s.update.push(upd[side]);
        s.scrollP95.push(p95[side]);
      }
    }
    if (k >= warmup) {
      updateRatios.push(upd.subject / Math.max(upd.baseline, 0.001));
      scrollRatios.push(p95.subject / Math.max(p95.baseline, 0.001));
    }
    await sleep(Math.max(0, period - (Date.now() - beganAt)));
  }
  for (const side of ['subject', 'baseline']) if (sides[side].problems.length) throw new Error(`${side}: ${sides[side].problems.join('; ')}`);

  const f = (v) => v.toFixed(2).padStart(9);
  console.log(`${'main-thread ms'.padEnd(34)}${'p50'.padStart(9)}${'p95'.padStart(9)}`);
  for (const side of ['subject', 'baseline']) {
    const s = sides[side];
    console.log(`${`${side} per update`.padEnd(34)}${f(pct(s.update, 50))}${f(pct(s.update, 95))}`);
    console.log(`${`${side} scroll frame p95 per round`.padEnd(34)}${f(pct(s.scrollP95, 50))}${f(pct(s.scrollP95, 95))}`);
  }
  const u = stats(updateRatios);
  const sc = stats(scrollRatios);
  console.log(`ratio per update (subject/baseline)      min ${u.min.toFixed(3)}  median ${u.median.toFixed(3)}  max ${u.max.toFixed(3)}`);
  console.log(`ratio of scroll frame p95                 min ${sc.min.toFixed(3)}  median ${sc.median.toFixed(3)}  max ${sc.max.toFixed(3)}`);
  console.log(`dialog first paint, ${loads} loads (ms)   frame: min ${paintFrame.min.toFixed(0)} median ${paintFrame.median.toFixed(0)} max ${paintFrame.max.toFixed(0)};  with rows: min ${paintRows.min.toFixed(0)} median ${paintRows.median.toFixed(0)} max ${paintRows.max.toFixed(0)}`);
  const met = { update: u.median <= RATIO_GOAL, scroll: sc.median <= RATIO_GOAL, paint: paintFrame.median < PAINT_GOAL_MS };
  console.log(`goal: median ratio per update <= ${RATIO_GOAL}: ${u.median.toFixed(3)} -> ${met.update ? 'met' : 'MISSED'}`);
  console.log(`goal: median ratio of scroll frame p95 <= ${RATIO_GOAL}: ${sc.median.toFixed(3)} -> ${met.scroll ? 'met' : 'MISSED'}`);
  console.log(`goal: dialog first paint < ${PAINT_GOAL_MS} ms (median): ${paintFrame.median.toFixed(0)} ms -> ${met.paint ? 'met' : 'MISSED'}`);
  process.exitCode = met.update && met.scroll && met.paint ? 0 : 1;
} catch (e) {
  console.error(e);
  process.exitCode = 2;
} finally {
  await browser?.close();
  server?.close();
  rmSync(out, { recursive: true, force: true });
}
