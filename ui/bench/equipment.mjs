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
import { mean, noPageErrors, openSides, ownRenderers, parseFlags, runBench, SIDES, sleep, updateRatioRun, verdict } from './benchKit.mjs';

const RATIO_GOAL = 1.5;
const HEAP_GOAL = 0.05;

const flags = parseFlags(['updates', 'period', 'soak-minutes', 'sample-seconds', 'warmup']);
const updates = Math.max(4, flags.updates ?? 120);
const warmup = Math.max(0, flags.warmup ?? 8);
const period = Math.max(50, flags.period ?? 500);
const soakMinutes = Math.max(0, flags['soak-minutes'] ?? 10);
const sampleSeconds = Math.max(1, flags['sample-seconds'] ?? 30);

const chromiumArgs = ['--site-per-process', '--enable-precise-memory-info', '--js-flags=--expose-gc'];
await runBench({ html: 'equipment.html', tmpName: 'ombrel-ui-bench-equipment-', chromiumArgs }, async ({ browser, port }) => {
  const sides = await openSides(browser, port, 'equipment.html', { viewport: { width: 1920, height: 1080 }, cdp: true }, () => ({ update: [], busy: [], undrawn: 0, heap: [] }));
  const info = await sides.subject.page.evaluate(() => ({ components: window.__bench.components, tags: window.__bench.tags, mix: window.__bench.mix, groups: window.__bench.groups, shapes: window.__bench.shapes() }));
  const baseShapes = await sides.baseline.page.evaluate(() => window.__bench.shapes());
  await ownRenderers(browser);
  console.log(`page: ${info.components} components, ${info.tags} bound tags, ${info.shapes} Konva shapes (baseline ${baseShapes}); groups: ${info.groups.join(', ')}`);
  console.log(`types: ${info.mix.map(([t, n]) => `${t}×${n}`).join(' ')}`);

  console.log(`\n${warmup} warm-up and ${updates} measured updates each, one every ${period} ms, ABBA`);
  const ratioMet = await updateRatioRun(sides, { warmup, count: updates, period }, RATIO_GOAL);

  let heapMet = true;
  if (soakMinutes > 0) {
    console.log(`\nsoak: ${soakMinutes} min, an update every ${period} ms, heap after a forced GC every ${sampleSeconds} s`);
    const samples = Math.max(3, Math.round((soakMinutes * 60) / sampleSeconds) + 1);
    const start = Date.now();
    for (const side of SIDES) await sides[side].page.evaluate(([step, ms]) => window.__bench.soak(step, ms), [warmup + updates, period]);
    for (let i = 0; i < samples; i++) {
      if (i > 0) await sleep(Math.max(0, start + i * sampleSeconds * 1000 - Date.now()));
      const line = [];
      for (const side of SIDES) {
        const mb = (await sides[side].page.evaluate(() => window.__bench.heap())) / 1048576;
        sides[side].heap.push([(Date.now() - start) / 60000, mb]);
        line.push(`${side} ${mb.toFixed(2)} MB`);
      }
      console.log(`  ${((Date.now() - start) / 1000).toFixed(0).padStart(4)} s  ${line.join('  ')}`);
    }
    for (const side of SIDES) await sides[side].page.evaluate(() => window.__bench.stopSoak());
    for (const side of SIDES) {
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
    console.log(`goal: subject heap growth < ${HEAP_GOAL * 100}% from the first to the last third: ${verdict(heapMet)}`);
    noPageErrors(sides);
  }
  return ratioMet && heapMet;
});
