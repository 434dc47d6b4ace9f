// Runs a benchmark page in headless Debian Chromium.
//   node bench/run.mjs [tags=5000] [rows=200] [period=500] [seconds=20]      live store
//   node bench/run.mjs bench=page [tags=5000] [period=500] [seconds=20]      page canvas
// (seconds=600 gives the heap after ten minutes)
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';
import { chromium } from 'playwright-core';

const args = Object.fromEntries(process.argv.slice(2).map((a) => a.split('=')));
const params = new URLSearchParams({
  tags: args.tags ?? '5000',
  rows: args.rows ?? '200',
  period: args.period ?? '500',
  seconds: args.seconds ?? '20',
});
const entry = args.bench === 'page' ? 'page.html' : 'index.html';
const out = mkdtempSync(join(tmpdir(), 'ombrel-ui-bench-'));
await build({
  root: new URL('.', import.meta.url).pathname,
  base: './',
  logLevel: 'warn',
  plugins: [react()],
  define: { __OMBREL_UI_VERSION__: '"bench"' },
  build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 1024, rollupOptions: { input: join(new URL('.', import.meta.url).pathname, entry) } },
});
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((req, res) => {
  const path = join(out, decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\/$/, '/index.html'));
  try {
    const body = readFileSync(path);
    res.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--enable-precise-memory-info', '--disable-dev-shm-usage'] });
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/${entry}?${params}`);
  const seconds = Number(params.get('seconds'));
  await page.waitForFunction(() => window.__benchResult, null, { timeout: (seconds + 60) * 1000, polling: 500 });
  console.log(JSON.stringify(await page.evaluate(() => window.__benchResult), null, 2));
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
