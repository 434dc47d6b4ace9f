// Diagnostics of the equipment drawings in headless Chromium (not a
// benchmark: it states no goal).
//
//   node bench/drawings.mjs --cost [--updates=20]
//     each type's share of an update on the equipment benchmark's page: its
//     drawer, the still-part learning, the painter and the Konva scene draw,
//     per component, and the Konva nodes a frame draws for it
//   node bench/drawings.mjs --shots=DIR
//     every drawn type in a fixed series of states, both themes, as PNGs
//   node bench/drawings.mjs --compare=DIR_A,DIR_B [--diff=DIR]
//     the pixels that differ between two sets of shots, by type
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildPage, launchChromium, parseFlags, serveFolder } from './benchKit.mjs';
import { rmSync } from 'node:fs';

const flags = parseFlags(['cost', 'updates', 'shots', 'compare', 'diff'], { text: true });

const out = await buildPage('drawings.html', { tmpName: 'ombrel-ui-drawings-' });
const served = await serveFolder(out);
const browser = await launchChromium();
const url = (q) => `http://127.0.0.1:${served.port}/drawings.html?${q}`;
try {
  if (flags.cost) await cost(Number(flags.updates ?? 20));
  if (flags.shots) await shots(flags.shots);
  if (flags.compare) await compare(...flags.compare.split(','), flags.diff);
} finally {
  await browser.close();
  served.server.close();
  rmSync(out, { recursive: true, force: true });
}

async function open(q, viewport) {
  const page = await browser.newPage({ viewport });
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(url(q));
  await page.waitForFunction(() => window.__diag);
  return { page, problems };
}

async function cost(updates) {
  const { page, problems } = await open('mode=cost', { width: 1920, height: 1080 });
  const r = await page.evaluate(([n]) => window.__diag.cost(8, n, 500), [updates]);
  const counts = await page.evaluate(() => window.__diag.counts);
  if (problems.length) throw new Error(problems.join('; '));
  const rows = Object.entries(r.costs)
    .filter(([t]) => r.nodes[t])
    .map(([t, c]) => {
      const n = counts[t];
      const nd = r.nodes[t];
      const per = (v, k) => (k ? (v / k) * 1000 : 0);
      // Per component: µs per paint and per scene draw; the type's ms per update on the page.
      return { t, n, draw: per(c.draw, c.paints), still: per(c.still, c.paints), paint: per(c.paint, c.paints), scene: per(c.scene, c.scenes), paintsPerUpdate: c.paints / n / r.updates, share: (c.draw + c.still + c.paint) / r.updates + c.scene / r.updates, nodes: nd.nodes / nd.n, shapes: nd.shapes / nd.n, bitmaps: nd.bitmaps / nd.n, groups: nd.groups / nd.n };
    })
    .sort((a, b) => b.share - a.share);
  const f = (v, w = 7, d = 0) => v.toFixed(d).padStart(w);
  console.log(`${'type'.padEnd(28)}${'n'.padStart(3)}${'draw'.padStart(7)}${'still'.padStart(7)}${'paint'.padStart(7)}${'scene'.padStart(7)}  µs/component ${'paints/upd'.padStart(10)}${'ms/upd'.padStart(8)}${'nodes'.padStart(7)}${'shapes'.padStart(7)}${'bmps'.padStart(6)}${'groups'.padStart(7)}`);
  for (const x of rows) console.log(`${x.t.padEnd(28)}${f(x.n, 3)}${f(x.draw)}${f(x.still)}${f(x.paint)}${f(x.scene)}  ${''.padEnd(12)} ${f(x.paintsPerUpdate, 10, 1)}${f(x.share, 8, 2)}${f(x.nodes, 7, 1)}${f(x.shapes, 7, 1)}${f(x.bitmaps, 6, 1)}${f(x.groups, 7, 1)}`);
  const sum = (k) => rows.reduce((a, x) => a + x[k], 0);
  const all = (k) => rows.reduce((a, x) => a + x[k] * x.n, 0);
  const once = (k) => rows.reduce((a, x) => a + (x[k] * x.n) / 1000, 0);
  console.log(`ms for one paint and one scene draw of every component: draw ${once('draw').toFixed(2)}, still ${once('still').toFixed(2)}, paint ${once('paint').toFixed(2)}, scene ${once('scene').toFixed(2)}`);
  console.log(`total ms per update (paint work and scene draws, clock ticks included): ${sum('share').toFixed(2)}; per frame nodes ${all('nodes').toFixed(0)}, shapes ${all('shapes').toFixed(0)}, bitmaps ${all('bitmaps').toFixed(0)}, groups ${all('groups').toFixed(0)}`);
  await page.close();
}

async function shots(dir) {
  mkdirSync(dir, { recursive: true });
  for (const dark of [1, 0]) {
    const probe = await open(`mode=shots&dark=${dark}`, { width: 1920, height: 1080 });
    const { cols, cell, types, states } = await probe.page.evaluate(() => window.__diag);
    await probe.page.close();
    const size = { width: cols * cell.width, height: Math.ceil(types.length / cols) * cell.height };
    const { page, problems } = await open(`mode=shots&dark=${dark}`, size);
    for (let s = 0; s < states; s++) {
      await page.evaluate((k) => window.__diag.show(k), s);
      await page.locator('[data-testid=page-canvas] canvas').first().waitFor();
      await page.screenshot({ path: join(dir, `${dark ? 'dark' : 'light'}-${s}.png`), clip: { x: 0, y: 0, ...size } });
    }
    if (problems.length) throw new Error(problems.join('; '));
    await page.close();
  }
  writeFileSync(join(dir, 'layout.json'), JSON.stringify(await (async () => {
    const p = await open('mode=shots&dark=1', { width: 800, height: 600 });
    const l = await p.page.evaluate(() => ({ cols: window.__diag.cols, cell: window.__diag.cell, types: window.__diag.types }));
    await p.page.close();
    return l;
  })()));
  console.log(`shots in ${dir}`);
}

async function compare(a, b, diffDir) {
  const layout = JSON.parse(readFileSync(join(a, 'layout.json'), 'utf8'));
  const page = await browser.newPage();
  await page.goto(url('mode=none'));
  let total = 0;
  for (const file of readdirSync(a).filter((f) => f.endsWith('.png')).sort()) {
    const png = (d) => `data:image/png;base64,${readFileSync(join(d, file)).toString('base64')}`;
    const r = await page.evaluate(
      async ([x, y, l]) => {
        const load = (src) => new Promise((ok, no) => Object.assign(new Image(), { onload() { ok(this); }, onerror: no, src }));
        const [ia, ib] = await Promise.all([load(x), load(y)]);
        const data = (img) => {
          const c = Object.assign(document.createElement('canvas'), { width: img.width, height: img.height });
          const g = c.getContext('2d');
          g.drawImage(img, 0, 0);
          return g.getImageData(0, 0, img.width, img.height);
        };
        const da = data(ia);
        const db = data(ib);
        const byType = {};
        const diff = Object.assign(document.createElement('canvas'), { width: ia.width, height: ia.height });
        const dg = diff.getContext('2d');
        dg.globalAlpha = 0.25;
        dg.drawImage(ia, 0, 0);
        dg.globalAlpha = 1;
        dg.fillStyle = '#ff00ff';
        for (let i = 0; i < da.data.length; i += 4) {
          const d = Math.max(...[0, 1, 2, 3].map((k) => Math.abs(da.data[i + k] - db.data[i + k])));
          if (d <= 8) continue;
          const px = (i / 4) % ia.width;
          const py = Math.floor(i / 4 / ia.width);
          const t = l.types[Math.floor(py / l.cell.height) * l.cols + Math.floor(px / l.cell.width)] ?? '?';
          const o = (byType[t] ??= { n: 0, max: 0 });
          o.n++;
          o.max = Math.max(o.max, d);
          dg.fillRect(px, py, 1, 1);
        }
        // Each differing type's cell before, after and marked, three times as large.
        const cells = {};
        for (const t of Object.keys(byType)) {
          const i = l.types.indexOf(t);
          if (i < 0) continue;
          const { width: cw, height: ch } = l.cell;
          const sx = (i % l.cols) * cw;
          const sy = Math.floor(i / l.cols) * ch;
          const z = 3;
          const c = Object.assign(document.createElement('canvas'), { width: 3 * cw * z, height: ch * z });
          const g = c.getContext('2d');
          g.imageSmoothingEnabled = false;
          [ia, ib, diff].forEach((img, k) => g.drawImage(img, sx, sy, cw, ch, k * cw * z, 0, cw * z, ch * z));
          cells[t] = c.toDataURL('image/png');
        }
        return { byType, cells, diff: Object.keys(byType).length ? diff.toDataURL('image/png') : null, same: ia.width === ib.width && ia.height === ib.height };
      },
      [png(a), png(b), layout],
    );
    const entries = Object.entries(r.byType);
    total += entries.length;
    console.log(`${file}: ${entries.length ? entries.map(([t, o]) => `${t} ${o.n}px (max ${o.max})`).join(', ') : 'same'}${r.same ? '' : ' (sizes differ)'}`);
    if (r.diff && diffDir) {
      mkdirSync(diffDir, { recursive: true });
      writeFileSync(join(diffDir, file), Buffer.from(r.diff.split(',')[1], 'base64'));
      for (const [t, url] of Object.entries(r.cells)) writeFileSync(join(diffDir, `${file.replace('.png', '')}-${t}.png`), Buffer.from(url.split(',')[1], 'base64'));
    }
  }
  console.log(total ? `${total} type-shots differ` : 'all shots the same');
}
