// What the subject side of the equipment benchmark page draws live on a
// frame: under the components' holders (hit boxes left out), the kept runs
// and the parts that are not in one, counted by kind: Konva class, the
// scene function of a shape that has its own, and the attributes it has.
// A diagnostic: it states no goal.
//
//   node bench/equipmentCensus.mjs
import { openSide, runBench, sleep } from './benchKit.mjs';

await runBench({ html: 'equipment.html', tmpName: 'ombrel-ui-bench-census-', buildExtra: { minify: false } }, async ({ browser, port }) => {
  const { page } = await openSide(browser, port, 'equipment.html', 'subject', { viewport: { width: 1920, height: 1080 } });
  for (let k = 0; k < 8; k++) {
    await page.evaluate((s) => window.__bench.update(s), k);
    await sleep(300);
  }
  const out = await page.evaluate(() => {
    const K = window.__bench.Konva;
    const layer = K.stages[0].getLayers().at(-1);
    const kinds = {};
    let runs = 0;
    const note = (n) => {
      if (n.isCached()) return void runs++;
      if (n.name() === 'hit-box') return;
      const kind = `${n.getClassName()}${n.attrs.sceneFunc ? ` ${n.attrs.sceneFunc.name}` : ''} [${Object.keys(n.attrs).sort().join(' ')}]`;
      kinds[kind] = (kinds[kind] ?? 0) + 1;
      if (n instanceof K.Container) for (const k of n.getChildren()) note(k);
    };
    for (const c of layer.getChildren()) if (c instanceof K.Container) for (const k of c.getChildren()) note(k);
    return { components: layer.getChildren().length, runs, live: Object.entries(kinds).sort((a, b) => b[1] - a[1]) };
  });
  console.log(`${out.components} components, ${out.runs} kept runs; live parts by kind:`);
  for (const [kind, n] of out.live) console.log(`${String(n).padStart(5)}  ${kind}`);
  return true;
});
