// What a frame of the equipment benchmark page costs with nothing to paint:
// both sides' live layer drawn again as it stands, the animation clock
// stopped, main-thread time from the draw asked for to the end of its frame.
// For the subject also with parts of the layer passed by (the kept runs'
// bitmaps, the live parts drawn as shapes), to see what of the frame each
// costs; the live parts also with the scene functions of their shapes, or of
// their texts, drawing nothing, to tell Konva's cost of a shape from its
// drawing's (the live-part variants copy no bitmaps, turned parts' included).
// An update cannot cost less than its frame: this is the floor under
// the benchmark's time per update. A diagnostic: it states no goal.
//
//   node bench/equipmentFloor.mjs [--frames=20]
import { openSides, ownRenderers, parseFlags, runBench, sleep, SIDES, taskMs } from './benchKit.mjs';

const flags = parseFlags(['frames']);
const frames = Math.max(4, flags.frames ?? 20);

const VARIANTS = {
  subject: ['whole layer', 'runs only', 'live parts only', 'live parts, shapes drawing nothing', 'live parts, texts drawing nothing', 'nothing drawn'],
  baseline: ['whole layer'],
};

await runBench({ html: 'equipment.html', tmpName: 'ombrel-ui-bench-floor-', chromiumArgs: ['--site-per-process'] }, async ({ browser, port }) => {
  const sides = await openSides(browser, port, 'equipment.html', { viewport: { width: 1920, height: 1080 }, cdp: true });
  await ownRenderers(browser);
  for (const side of SIDES) {
    const { page } = sides[side];
    for (let k = 0; k < 8; k++) {
      await page.evaluate((s) => window.__bench.update(s), k);
      await sleep(200);
    }
    await page.evaluate(() => {
      // The clock stands still: the next tick sets the time it already has and the clock stops.
      const at = Date.now();
      Date.now = () => at;
      const K = window.__bench.Konva;
      const layer = K.stages[0].getLayers().at(-1);
      const ctx = layer.getCanvas().getContext()._context;
      const copy = ctx.drawImage;
      // A painted drawing's parts: its runs (cached groups) and its live parts, under each component's holder.
      const holders = layer.getChildren().flatMap((c) => (c instanceof K.Container ? c.getChildren().slice(0, 1) : []));
      const parts = holders.flatMap((h) => (h instanceof K.Container ? h.getChildren() : []));
      const own = new Map(parts.map((k) => [k, k.drawScene]));
      // The live shapes under the holders, to tell Konva's cost of a shape from its drawing's.
      const live = [];
      const walk = (n) => (n.isCached() ? undefined : n instanceof K.Container ? n.getChildren().forEach(walk) : live.push(n));
      parts.forEach(walk);
      const empty = () => undefined;
      const passBy = function () {
        return this;
      };
      window.__floor = {
        variant(v) {
          const livePartsOnly = v.startsWith('live parts');
          for (const [k, f] of own) k.drawScene = (v === 'runs only' && !k.isCached()) || (livePartsOnly && k.isCached()) || v === 'nothing drawn' ? passBy : f;
          for (const n of live) {
            const none = (v === 'live parts, shapes drawing nothing' && !(n instanceof K.Text)) || (v === 'live parts, texts drawing nothing' && n instanceof K.Text);
            if (none) n.getSceneFunc = () => empty;
            else delete n.getSceneFunc;
          }
          ctx.drawImage = livePartsOnly || v === 'nothing drawn' ? () => undefined : copy;
        },
        frame: () =>
          new Promise((r) => {
            layer.batchDraw();
            requestAnimationFrame(() => setTimeout(r, 0));
          }),
      };
    });
    await sleep(300);
  }
  const times = Object.fromEntries(SIDES.map((s) => [s, Object.fromEntries(VARIANTS[s].map((v) => [v, []]))]));
  for (let i = 0; i < frames; i++) {
    for (const side of i % 2 ? [...SIDES].reverse() : SIDES) {
      const { page, cdp } = sides[side];
      for (const v of VARIANTS[side]) {
        await page.evaluate((x) => window.__floor.variant(x), v);
        await sleep(50);
        const before = await taskMs(cdp);
        await page.evaluate(() => window.__floor.frame());
        times[side][v].push((await taskMs(cdp)) - before);
      }
    }
  }
  const at = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
  console.log(`main-thread ms of a frame with nothing to paint, ${frames} frames each${''.padEnd(4)}min      p50`);
  for (const side of SIDES) for (const v of VARIANTS[side]) console.log(`${`${side}, ${v}`.padEnd(60)}${at(times[side][v], 0).toFixed(2).padStart(6)}${at(times[side][v], 50).toFixed(2).padStart(9)}`);
  return true;
});
