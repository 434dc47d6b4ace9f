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
import { abbaRounds, noPageErrors, openSides, ownRenderers, parseFlags, pct, ratio, runBench, SIDES, span, stats, taskMs, ms, verdict } from './benchKit.mjs';

const RATIO_GOAL = 1.5;

const flags = parseFlags(['updates', 'period', 'warmup']);
const updates = Math.max(4, flags.updates ?? 200);
const warmup = Math.max(0, flags.warmup ?? 10);
const period = Math.max(20, flags.period ?? 100);

await runBench({ html: 'alarmWindow.html', tmpName: 'ombrel-ui-bench-alarms-' }, async ({ browser, port }) => {
  const sides = await openSides(browser, port, 'alarmWindow.html', { viewport: { width: 1400, height: 900 }, cdp: true }, () => ({ update: [], rows: 0 }));
  const info = await sides.subject.page.evaluate(() => ({ active: window.__bench.active, changes: window.__bench.changes }));
  await ownRenderers(browser);
  console.log(`${info.active} active alarms, ${info.changes} changes per update, one update every ${period} ms (${Math.round((info.changes * 1000) / period)} changes/s)`);

  console.log(`${warmup} warm-up and ${updates} measured updates each, ABBA`);
  const rounds = await abbaRounds({ warmup, count: updates, period }, async (side, k, measured) => {
    const s = sides[side];
    const before = await taskMs(s.cdp);
    const r = await s.page.evaluate((step) => window.__bench.update(step), k);
    const after = await taskMs(s.cdp);
    if (!r.drawn) throw new Error(`${side}: update ${k} drew nothing`);
    s.rows = r.rows;
    if (measured) s.update.push(after - before);
    return after - before;
  });
  noPageErrors(sides);

  console.log(`${'main-thread ms per update'.padEnd(30)}${'p50'.padStart(9)}${'p95'.padStart(9)}   rows in the document`);
  for (const side of SIDES) {
    const s = sides[side];
    console.log(`${side.padEnd(30)}${ms(pct(s.update, 50))}${ms(pct(s.update, 95))}   ${s.rows}`);
  }
  const r = stats(rounds.map((t) => ratio(t.subject, t.baseline)));
  console.log(`ratio per update (subject/baseline)  ${span(r)}`);
  const met = r.median <= RATIO_GOAL;
  console.log(`goal: median ratio per update <= ${RATIO_GOAL}: ${r.median.toFixed(3)} -> ${verdict(met)}`);
  return met;
});
