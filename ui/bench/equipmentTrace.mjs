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
    await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'gpu', 'skia', 'v8', 'toplevel', 'benchmark', 'blink.user_timing'] });
    // Each update's span is marked in the page, so that it stands in the trace on the trace's own clock.
    for (let k = 8; k < 8 + updates; k++) {
      await page.evaluate(() => performance.mark('ombrel-update-start'));
      await page.evaluate((s) => window.__bench.update(s), k);
      await page.evaluate(() => performance.mark('ombrel-update-end'));
      await sleep(period);
    }
    const trace = JSON.parse((await browser.stopTracing()).toString());
    report(trace.traceEvents ?? trace);
  } finally {
    await browser.close();
  }
  return true;
});

function report(events) {
  const marks = (name) => events.filter((e) => e.name === name).map((e) => e.ts).sort((a, b) => a - b);
  const starts = marks('ombrel-update-start');
  const ends = marks('ombrel-update-end');
  const spans = starts.map((a, i) => [a, ends[i]]);
  if (spans.length === 0 || spans.some(([a, b]) => !(b >= a))) throw new Error('no update marks in the trace');
  // The page's main thread is the one its marks are on.
  const at = events.find((e) => e.name === 'ombrel-update-start');
  const thread = `${at.pid}:${at.tid}`;
  const xs = events.filter((e) => `${e.pid}:${e.tid}` === thread && e.ph === 'X' && e.dur !== undefined).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const inSpan = (e) => spans.some(([a, b]) => e.ts >= a && e.ts <= b);
  // Self time: each event's duration less that of the events inside it.
  const self = new Map();
  const add = (e, us) => self.set(e.name, (self.get(e.name) ?? 0) + us);
  const stack = [];
  let total = 0;
  for (const e of xs) {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
    const parent = stack[stack.length - 1];
    if (inSpan(e)) {
      add(e, e.dur);
      if (parent && inSpan(parent)) add(parent, -e.dur);
      else total += e.dur;
    }
    stack.push(e);
  }
  const per = (us) => (us / 1000 / spans.length).toFixed(2).padStart(8);
  console.log(`${side}: main-thread ms per update in top-level events ${per(total)}; self time by event:`);
  for (const [n, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`${per(us)}  ${n}`);
}
