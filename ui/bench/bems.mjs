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
import { openSides, ownRenderers, parseFlags, runBench, SIDES, updateRatioRun } from './benchKit.mjs';

const RATIO_GOAL = 1.5;

const flags = parseFlags(['updates', 'period', 'warmup']);
const updates = Math.max(4, flags.updates ?? 120);
const warmup = Math.max(0, flags.warmup ?? 8);
const period = Math.max(50, flags.period ?? 1000);

await runBench({ html: 'bems.html', tmpName: 'ombrel-ui-bench-bems-' }, async ({ browser, port }) => {
  const sides = await openSides(browser, port, 'bems.html', { viewport: { width: 1920, height: 1080 }, cdp: true }, () => ({ update: [], busy: [], undrawn: 0 }));
  await ownRenderers(browser);
  const cells = {};
  for (const side of SIDES) cells[side] = await sides[side].page.evaluate(() => window.__bench.cells());
  console.log(`meters: ${await sides.subject.page.evaluate(() => window.__bench.meters)}; shown cells: subject ${cells.subject}, baseline ${cells.baseline}`);

  console.log(`\n${warmup} warm-up and ${updates} measured updates each, one every ${period} ms, ABBA`);
  return updateRatioRun(sides, { warmup, count: updates, period }, RATIO_GOAL);
});
