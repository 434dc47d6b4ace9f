// Runs a benchmark page in headless Debian Chromium.
//   node bench/run.mjs [tags=5000] [rows=200] [period=500] [seconds=20]      live store
//   node bench/run.mjs bench=page [tags=5000] [period=500] [seconds=20]      page canvas
// (seconds=600 gives the heap after ten minutes)
// Goals, median of the per-update ratios subject/baseline: the live store and
// its 200-row view within 2x of writing the same values straight into the
// cells; the page canvas within 1.5x of the same shapes in plain Konva. The
// process exits 1 when the goal is missed, 2 when the benchmark fails.
import { rmSync } from 'node:fs';
import { buildPage, launchChromium, serveFolder } from './benchKit.mjs';

const args = Object.fromEntries(process.argv.slice(2).map((a) => a.split('=')));
const params = new URLSearchParams({
  tags: args.tags ?? '5000',
  rows: args.rows ?? '200',
  period: args.period ?? '500',
  seconds: args.seconds ?? '20',
});
const entry = args.bench === 'page' ? 'page.html' : 'index.html';
const out = await buildPage(entry, { chunkSizeWarningLimit: 1024 });
const { server, port } = await serveFolder(out);
const browser = await launchChromium(['--enable-precise-memory-info']);
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${port}/${entry}?${params}`);
  const seconds = Number(params.get('seconds'));
  await page.waitForFunction(() => window.__benchResult, null, { timeout: (seconds + 60) * 1000, polling: 500 });
  const result = await page.evaluate(() => window.__benchResult);
  console.log(JSON.stringify(result, null, 2));
  const goal = entry === 'page.html' ? 1.5 : 2;
  const ratio = entry === 'page.html' ? result.mainThreadRatio : result.ratio;
  const met = ratio.median <= goal;
  console.log(`goal: median ratio per update <= ${goal}: ${ratio.median.toFixed(3)} -> ${met ? 'met' : 'MISSED'}`);
  process.exitCode = met ? 0 : 1;
} catch (e) {
  console.error(e);
  process.exitCode = 2;
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
