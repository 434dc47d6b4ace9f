// Where the equipment page's main-thread time per update goes beyond script:
// records a Chromium trace of a number of updates of one side of the
// equipment benchmark page and prints, per update, the time of the
// renderer main thread's events by name (self time, children taken out).
// A diagnostic: it states no goal.
//
//   node bench/equipmentTrace.mjs [--updates=20] [--period=500] [--baseline=1] [--top=30]
import { launchChromium, parseFlags, runBench, sleep } from './benchKit.mjs';

const flags = parseFlags(['updates', 'period', 'baseline', 'top']);
const updates = Math.max(1, flags.updates ?? 20);
const period = Math.max(50, flags.period ?? 500);
const side = flags.baseline ? 'baseline' : 'subject';
const top = Math.max(5, flags.top ?? 30);

await runBench({ html: 'equipment.html', tmpName: 'ombrel-ui-bench-trace-' }, async ({ port }) => {
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
    await page.goto(`http://127.0.0.1:${port}/equipment.html?side=${side}`);
    await page.waitForFunction(() => window.__bench, null, { timeout: 30000 });
    for (let k = 0; k < 8; k++) {
      await page.evaluate((s) => window.__bench.update(s), k);
      await sleep(period);
    }
    await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'gpu', 'skia', 'v8', 'toplevel', 'benchmark'] });
    const spans = [];
    for (let k = 8; k < 8 + updates; k++) {
      const a = await page.evaluate(() => performance.timeOrigin + performance.now());
      await page.evaluate((s) => window.__bench.update(s), k);
      const b = await page.evaluate(() => performance.timeOrigin + performance.now());
      spans.push([a * 1000, b * 1000]);
      await sleep(period);
    }
    const trace = JSON.parse((await browser.stopTracing()).toString());
    report(trace.traceEvents ?? trace, spans);
  } finally {
    await browser.close();
  }
  return true;
});

function report(events, spans) {
  const names = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  const main = [...names].filter(([, n]) => n === 'CrRendererMain').map(([k]) => k);
  // The renderer main thread with the most complete events is the page's.
  const count = (k) => events.filter((e) => `${e.pid}:${e.tid}` === k && e.ph === 'X').length;
  const thread = main.sort((a, b) => count(b) - count(a))[0];
  const xs = events.filter((e) => `${e.pid}:${e.tid}` === thread && e.ph === 'X' && e.dur !== undefined).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Trace clock and performance clock differ by an offset: line the first update's start up with the first task after it.
  const self = new Map();
  const stack = [];
  const add = (e, us) => self.set(e.name, (self.get(e.name) ?? 0) + us);
  const inSpan = (ts) => spans.some(([a, b]) => ts >= a - offset && ts <= b - offset);
  const offset = spans[0][0] - xs.find((e) => e.name === 'RunTask' && e.ts >= xs[0].ts)?.ts;
  let total = 0;
  for (const e of xs) {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
    const parent = stack[stack.length - 1];
    const counted = inSpanAll(e);
    if (counted) {
      add(e, e.dur);
      if (parent && inSpanAll(parent)) add(parent, -e.dur);
      else total += e.dur;
    }
    stack.push(e);
  }
  function inSpanAll(e) {
    return inSpan(e.ts);
  }
  const per = (us) => (us / 1000 / spans.length).toFixed(2).padStart(8);
  console.log(`${side}: main-thread ms per update in top-level events ${per(total)}; self time by event:`);
  for (const [n, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`${per(us)}  ${n}`);
}
