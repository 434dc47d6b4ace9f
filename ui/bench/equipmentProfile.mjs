// Where the equipment page's time per update goes: drives the subject side of
// the equipment benchmark page (unminified) through a number of updates under
// the DevTools sampling profiler and prints the functions of most self time,
// of most total time, and the time per update by source file. A diagnostic:
// it states no goal.
//
//   node bench/equipmentProfile.mjs [--updates=20] [--period=500] [--top=40] [--under=FUNCTION] [--lines=1] [--callers=FUNCTION]
import { launchChromium, parseFlags, runBench, sleep } from './benchKit.mjs';

const flags = parseFlags(['updates', 'period', 'top', 'under', 'lines', 'callers'], { text: true });
// Self time by source line too (of the unminified bundle), to see which statements of a function cost.
const byLine = Boolean(flags.lines);
// The time of a function (its own calls within it taken once) by the function that called it from outside it.
const callersOf = flags.callers;
const updates = Math.max(1, Number(flags.updates ?? 20));
const period = Math.max(50, Number(flags.period ?? 500));
// Only the samples whose stack holds a function of this name (as `drawScene`), to see inside one part of the work.
const under = flags.under;
const top = Math.max(5, Number(flags.top ?? 40));

await runBench({ html: 'equipment.html', tmpName: 'ombrel-ui-bench-profile-', buildExtra: { minify: false } }, async ({ port }) => {
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
    await page.goto(`http://127.0.0.1:${port}/equipment.html?side=subject`);
    await page.waitForFunction(() => window.__bench, null, { timeout: 30000 });
    const cdp = await page.context().newCDPSession(page);
    for (let k = 0; k < 8; k++) {
      await page.evaluate((s) => window.__bench.update(s), k);
      await sleep(period);
    }
    // Timed first, without the profiler's overhead: the layers' scene and hit drawing against the whole update.
    await page.evaluate(() => {
      const t = (window.__times = { scene: 0, hit: 0 });
      const L = window.__bench.Konva.Layer.prototype;
      for (const [name, field] of [['drawScene', 'scene'], ['drawHit', 'hit']]) {
        const own = L[name];
        L[name] = function (...a) {
          const t0 = performance.now();
          try {
            return own.apply(this, a);
          } finally {
            t[field] += performance.now() - t0;
          }
        };
      }
    });
    const t = { wall: 0, scene: 0, hit: 0 };
    const now = () => page.evaluate(() => ({ wall: performance.now(), scene: window.__times.scene, hit: window.__times.hit }));
    for (let k = 8; k < 8 + updates; k++) {
      const a = await now();
      await page.evaluate((s) => window.__bench.update(s), k);
      const b = await now();
      for (const f in t) t[f] += b[f] - a[f];
      await sleep(period);
    }
    const nodes = await page.evaluate(() => window.__bench.Konva.stages.reduce((n, s) => n + s.find((x) => x.getParent() && x.isVisible()).length, 0));
    console.log(`per update, wall ms from the store update to the end of its frame:`);
    console.log(`  whole ${(t.wall / updates).toFixed(2)}, layer scene draw ${(t.scene / updates).toFixed(2)}, layer hit draw ${(t.hit / updates).toFixed(2)}; ${nodes} visible Konva nodes`);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    // Sampled from each update to the end of the frame that draws it, as the benchmark times it.
    const profiles = [];
    for (let k = 8; k < 8 + updates; k++) {
      await cdp.send('Profiler.start');
      await page.evaluate((s) => window.__bench.update(s), k);
      profiles.push((await cdp.send('Profiler.stop')).profile);
      await sleep(period);
    }
    report(profiles);
  } finally {
    await browser.close();
  }
  return true;
});

function report(profiles) {
  const self = new Map();
  const total = new Map();
  const files = new Map();
  const lines = new Map();
  const callers = new Map();
  for (const p of profiles) add(p, self, total, files, lines, callers);
  const per = (us) => (us / 1000 / updates).toFixed(2).padStart(8);
  const table = (title, m) => {
    console.log(`\n${title} (ms per update)`);
    for (const [k, us] of [...m].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`${per(us)}  ${k}`);
  };
  table('self time by function', self);
  table('total time by function', total);
  table('self time by file', files);
  if (byLine) table('self time by line', lines);
  if (callersOf) table(`time of ${callersOf} by caller`, callers);
}

function add(profile, self, total, files, lines, callers) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const selfUs = new Map();
  for (let i = 0; i < profile.samples.length; i++) selfUs.set(profile.samples[i], (selfUs.get(profile.samples[i]) ?? 0) + (profile.timeDeltas[i] ?? 0));
  const nameOf = (n) => {
    const f = n.callFrame;
    const file = f.url ? f.url.split('/').pop() : '';
    return `${f.functionName || '(anonymous)'} ${file}:${f.lineNumber + 1}`;
  };
  const fileOf = (n) => (n.callFrame.url ? n.callFrame.url.split('/').pop() : n.callFrame.functionName || '(native)');
  const holds = (id) => {
    for (let at = id; at !== undefined; at = parent.get(at)) if (byId.get(at).callFrame.functionName === under) return true;
    return false;
  };
  for (const [id, us] of selfUs) {
    if (under && !holds(id)) continue;
    const n = byId.get(id);
    const name = nameOf(n);
    self.set(name, (self.get(name) ?? 0) + us);
    files.set(fileOf(n), (files.get(fileOf(n)) ?? 0) + us);
    // A node's self time shared out over its lines by their ticks.
    const ticks = n.positionTicks ?? [];
    const all = ticks.reduce((a, x) => a + x.ticks, 0);
    for (const x of ticks) {
      const at = `${n.callFrame.functionName || '(anonymous)'} ${fileOf(n)}:${x.line}`;
      lines.set(at, (lines.get(at) ?? 0) + (us * x.ticks) / all);
    }
    if (callersOf) {
      const named = (at) => byId.get(at).callFrame.functionName === callersOf;
      let at = id;
      while (at !== undefined && !named(at)) at = parent.get(at);
      while (at !== undefined && named(at)) at = parent.get(at);
      if (at !== undefined) callers.set(nameOf(byId.get(at)), (callers.get(nameOf(byId.get(at))) ?? 0) + us);
    }
    // Total time: each function once per stack, however deep it recurses.
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const nm = nameOf(byId.get(at));
      if (seen.has(nm)) continue;
      seen.add(nm);
      total.set(nm, (total.get(nm) ?? 0) + us);
    }
  }
}
