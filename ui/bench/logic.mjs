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
import { abbaRounds, noPageErrors, openSides, ownRenderers, parseFlags, pct, ratio, runBench, SIDES, span, stats, taskMs, ms, verdict } from './benchKit.mjs';

const RATIO_GOAL = 1.5;

const flags = parseFlags(['frames', 'updates', 'period', 'warmup']);
const frames = Math.max(4, flags.frames ?? 120);
const updates = Math.max(4, flags.updates ?? 60);
const period = Math.max(50, flags.period ?? 1000);
const warmup = Math.max(0, flags.warmup ?? 6);

await runBench({ html: 'logic.html', tmpName: 'ombrel-ui-bench-logic-' }, async ({ browser, port }) => {
  const sides = await openSides(browser, port, 'logic.html', { viewport: { width: 1600, height: 900 }, timeout: 60000, cdp: true }, () => ({ frame: [], update: [], undrawn: 0 }));
  await ownRenderers(browser);
  const info = await sides.subject.page.evaluate(() => ({ blocks: window.__bench.blocks, wires: window.__bench.wires, shapes: window.__bench.shapes() }));
  const baseShapes = await sides.baseline.page.evaluate(() => window.__bench.shapes());
  console.log(`sheet: ${info.blocks} blocks, ${info.wires} wires; Konva shapes: subject ${info.shapes}, baseline ${baseShapes}`);

  /** Rounds of `call` on both sides, ABBA; answers the per-round ratios and fills each side's `key` list. */
  async function rounds(n, key, call, gap) {
    const took = await abbaRounds({ warmup, count: n, period: gap }, async (side, k, measured) => {
      const s = sides[side];
      const before = await taskMs(s.cdp);
      const r = await s.page.evaluate(call, k);
      const t = (await taskMs(s.cdp)) - before;
      if (measured) {
        s[key].push(t);
        if (!r.drawn) s.undrawn++;
      }
      return t;
    });
    return took.map((t) => ratio(t.subject, t.baseline));
  }

  console.log(`\n${warmup} warm-up and ${frames} measured pan/zoom frames each, ABBA`);
  const frameRatios = await rounds(frames, 'frame', (k) => window.__bench.view(k), 0);
  console.log(`${warmup} warm-up and ${updates} measured updates each, one every ${period} ms, ABBA`);
  const updateRatios = await rounds(updates, 'update', (k) => window.__bench.update(k), period);
  noPageErrors(sides);
  for (const side of SIDES) if (sides[side].undrawn > 0) throw new Error(`${side}: ${sides[side].undrawn} changes drew nothing`);

  console.log(`\n${'main-thread ms'.padEnd(30)}${'p50'.padStart(9)}${'p95'.padStart(9)}`);
  for (const [key, name] of [['frame', 'pan/zoom frame'], ['update', 'update']])
    for (const side of SIDES) console.log(`${`${side} ${name}`.padEnd(30)}${ms(pct(sides[side][key], 50))}${ms(pct(sides[side][key], 95))}`);
  let met = true;
  for (const [name, ratios, key] of [['pan/zoom frame', frameRatios, 'frame'], ['update', updateRatios, 'update']]) {
    const r = stats(ratios);
    const p95 = ratio(pct(sides.subject[key], 95), pct(sides.baseline[key], 95));
    const ok = r.median <= RATIO_GOAL;
    met &&= ok;
    console.log(`${name.padEnd(15)} ratio (subject/baseline)  ${span(r)}  p95/p95 ${p95.toFixed(3)}  goal median <= ${RATIO_GOAL}: ${verdict(ok)}`);
  }
  return met;
});
