// What every UI benchmark shares: its options, building its page and serving
// it on loopback, headless Chromium with subject and baseline each in a page
// of its own site (so in its own renderer process), rounds alternating ABBA,
// min/median/max of the per-round ratios and the goal's verdict. Exit code:
// 0 when every goal is met, 1 when one is missed, 2 when the benchmark fails.
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';
import { chromium } from 'playwright-core';

export const here = new URL('.', import.meta.url).pathname;
export const SIDES = ['subject', 'baseline'];
// Two sites, two renderer processes: neither side's timers run on the other's main thread.
const HOSTS = { subject: '127.0.0.1', baseline: 'localhost' };

/** `--name=N` options; any other exits 2 with the list. With `text`, values are kept as strings and a bare `--name` is 'true'. */
export function parseFlags(names, { text = false } = {}) {
  return Object.fromEntries(
    process.argv.slice(2).map((a) => {
      const [k, v] = a.replace(/^--/, '').split('=');
      if (text) {
        if (!names.includes(k)) {
          console.error(`unknown option ${a}; options: ${names.map((f) => `--${f}`).join(' ')}`);
          process.exit(2);
        }
        return [k, v ?? 'true'];
      }
      if (!names.includes(k) || v === undefined || !Number.isFinite(Number(v))) {
        console.error(`bad option ${a}; options: ${names.map((f) => `--${f}=N`).join(' ')}`);
        process.exit(2);
      }
      return [k, Number(v)];
    }),
  );
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
export const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return { min: s[0], median: s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2, max: s[s.length - 1] };
};
export const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
/** subject/baseline, a baseline of no time counting as a microsecond. */
export const ratio = (subject, baseline) => subject / Math.max(baseline, 0.001);
export const span = (r) => `min ${r.min.toFixed(3)}  median ${r.median.toFixed(3)}  max ${r.max.toFixed(3)}`;
export const verdict = (met) => (met ? 'met' : 'MISSED');
/** A table cell of milliseconds. */
export const ms = (v) => v.toFixed(2).padStart(9);

/** Builds the bench page `html` of this folder into a temporary folder and answers that folder. */
export async function buildPage(html, { react: withReact = true, tmpName = 'ombrel-ui-bench-', chunkSizeWarningLimit = 4096, extra = {}, buildExtra = {} } = {}) {
  const out = mkdtempSync(join(tmpdir(), tmpName));
  await build({
    root: here,
    base: './',
    logLevel: 'warn',
    ...(withReact ? { plugins: [react()] } : {}),
    define: { __OMBREL_UI_VERSION__: '"bench"' },
    ...extra,
    build: { outDir: out, emptyOutDir: true, ...buildExtra, chunkSizeWarningLimit, rollupOptions: { input: join(here, html) } },
  });
  return out;
}

/** Serves a built folder on a free loopback port; `api(req, res)` answers first when it returns true. */
export async function serveFolder(out, api) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer((req, res) => {
    if (api?.(req, res)) return;
    const path = join(out, decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\/$/, '/index.html'));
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
  return { server, port: server.address().port };
}

export const launchChromium = (args = []) => chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-dev-shm-usage', ...args] });

/**
 * Opens one side's page at `html?side=<side>` and waits for `ready`.
 * With `cdp`, the page's DevTools session has Performance metrics on (for taskMs).
 */
export async function openSide(browser, port, html, side, { viewport, timeout = 30000, ready = () => window.__bench, cdp = false } = {}) {
  const page = await browser.newPage({ viewport });
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(`http://${HOSTS[side]}:${port}/${html}?side=${side}`);
  await page.waitForFunction(ready, null, { timeout });
  if (!cdp) return { page, problems };
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable');
  return { page, cdp: session, problems };
}

/** Both sides' pages, each given the fields of `fields()`. */
export async function openSides(browser, port, html, opts, fields = () => ({})) {
  const sides = {};
  for (const side of SIDES) sides[side] = { ...(await openSide(browser, port, html, side, opts)), ...fields() };
  return sides;
}

/** Throws unless subject and baseline run in renderer processes of their own. */
export async function ownRenderers(browser) {
  const procs = await (await browser.newBrowserCDPSession()).send('SystemInfo.getProcessInfo');
  const renderers = procs.processInfo.filter((p) => p.type === 'renderer').length;
  if (renderers < 2) throw new Error(`subject and baseline share a renderer process (${renderers} renderer)`);
}

/** Main-thread time the page's renderer process has spent so far, in ms. */
export const taskMs = async (cdp) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value * 1000;

/**
 * `warmup + count` rounds, the sides in ABBA order, rounds starting `period` ms apart (0: back to back).
 * `measure(side, k, measured)` answers the side's figure for round k; answers the measured rounds' figures.
 */
export async function abbaRounds({ warmup, count, period = 0 }, measure) {
  const rounds = [];
  for (let k = 0; k < warmup + count; k++) {
    const began = Date.now();
    const order = k % 4 === 0 || k % 4 === 3 ? ['subject', 'baseline'] : ['baseline', 'subject'];
    const took = {};
    for (const side of order) took[side] = await measure(side, k, k >= warmup);
    if (k >= warmup) rounds.push(took);
    if (period) await sleep(Math.max(0, period - (Date.now() - began)));
  }
  return rounds;
}

/**
 * One `window.__bench.update(k)` of a side with cdp: answers its main-thread time to the end of the frame that draws it,
 * and keeps, once measured, that time in `s.update`, the side's busy time since its previous update in `s.busy`
 * and a count of updates that drew nothing in `s.undrawn`.
 */
export async function updateRound(s, k, warmup, measured) {
  const before = await taskMs(s.cdp);
  if (k > warmup) s.busy.push(before - s.last);
  s.last = before;
  const r = await s.page.evaluate((step) => window.__bench.update(step), k);
  const took = (await taskMs(s.cdp)) - before;
  if (measured) {
    s.update.push(took);
    if (!r.drawn) s.undrawn++;
  }
  return took;
}

/**
 * ABBA rounds of updateRound on both sides, one every `period` ms; prints each side's time per update and per period
 * (p50, p95), the ratios, and the goal's verdict on the median ratio per update. Answers whether it is met.
 */
export async function updateRatioRun(sides, { warmup, count, period }, goal) {
  const rounds = await abbaRounds({ warmup, count, period }, (side, k, measured) => updateRound(sides[side], k, warmup, measured));
  for (const side of SIDES) if (sides[side].undrawn > 0) throw new Error(`${side}: ${sides[side].undrawn} updates drew nothing`);
  noPageErrors(sides);

  console.log(`${'main-thread ms'.padEnd(30)}${'p50'.padStart(9)}${'p95'.padStart(9)}`);
  for (const side of SIDES) {
    const s = sides[side];
    console.log(`${`${side} per update`.padEnd(30)}${ms(pct(s.update, 50))}${ms(pct(s.update, 95))}`);
    console.log(`${`${side} per ${period} ms period`.padEnd(30)}${ms(pct(s.busy, 50))}${ms(pct(s.busy, 95))}`);
  }
  const r = stats(rounds.map((t) => ratio(t.subject, t.baseline)));
  const busyRatio = stats(sides.subject.busy.map((b, i) => ratio(b, sides.baseline.busy[i])));
  console.log(`ratio per update (subject/baseline)  ${span(r)}`);
  console.log(`ratio per period, for information    ${span(busyRatio)}`);
  const met = r.median <= goal;
  console.log(`goal: median ratio per update <= ${goal}: ${r.median.toFixed(3)} -> ${verdict(met)}`);
  return met;
}

/** Throws with the first side's page errors. */
export function noPageErrors(sides) {
  for (const side of SIDES) if (sides[side].problems.length) throw new Error(`${side}: ${sides[side].problems.join('; ')}`);
}

/**
 * Builds `html`, serves it (with `api`), launches Chromium with `chromiumArgs` and runs `body({ browser, port })`,
 * which answers whether every goal was met; sets the exit code and cleans up whatever happens.
 */
export async function runBench({ html, tmpName, react: withReact, chunkSizeWarningLimit, extra, buildExtra, api, chromiumArgs = ['--site-per-process'] }, body) {
  let out;
  let served;
  let browser;
  try {
    out = await buildPage(html, { react: withReact, tmpName, chunkSizeWarningLimit, extra, buildExtra });
    served = await serveFolder(out, api);
    browser = await launchChromium(chromiumArgs);
    process.exitCode = (await body({ browser, port: served.port })) ? 0 : 1;
  } catch (e) {
    console.error(e);
    process.exitCode = 2;
  } finally {
    await browser?.close();
    served?.server.close();
    if (out) rmSync(out, { recursive: true, force: true });
  }
}
