// The model library as the server's web side serves it: the manifest, every
// model and preview it names, the graphics, pictograms and templates; and a
// contact sheet of the 20 preview pictures kept for a look.
import { readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';

const PUBLIC = join(__dirname, '..', 'public');
let service: Service;
let browser: Browser;

beforeAll(async () => {
  service = new Service();
  await service.start();
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

const get = (path: string) => fetch(`${service.webUrl}/${path.split('/').map(encodeURIComponent).join('/')}`);

describe('the model library and drawing material served', () => {
  it('serves the manifest, every model and preview it names, and every graphic, pictogram and template', async () => {
    const r = await get('models/manifest.json');
    expect(r.status).toBe(200);
    const text = await r.text();
    expect(text.startsWith('{\r\n  "units": "meters"')).toBe(true);
    const manifest = JSON.parse(text) as { assets: Array<{ file: string; bytes: number }>; sheets: Array<{ file: string }> };
    for (const a of manifest.assets) {
      const m = await get(`models/${a.file}`);
      const body = Buffer.from(await m.arrayBuffer());
      expect([m.status, body.length, body.subarray(0, 4).toString('latin1')], a.file).toEqual([200, a.bytes, 'glTF']);
    }
    const previews = readdirSync(join(PUBLIC, 'models', 'preview'));
    expect(previews).toHaveLength(20);
    expect(previews.filter((p) => p.startsWith('sheet-')).sort()).toEqual(manifest.sheets.map((s) => s.file).sort());
    const others = ['graphics', 'icons', 'templates'].flatMap((d) =>
      readdirSync(join(PUBLIC, d), { recursive: true, withFileTypes: true }).filter((e) => e.isFile()).map((e) => relative(PUBLIC, join(e.parentPath, e.name))),
    );
    expect(others).toHaveLength(78 + 105 + 50);
    for (const path of [...previews.map((p) => `models/preview/${p}`), ...others]) {
      const res = await get(path);
      const body = await res.arrayBuffer();
      // A missing file would be answered with the entry page.
      expect([res.status, res.headers.get('content-type')?.includes('text/html')], path).toEqual([200, false]);
      expect(body.byteLength, path).toBeGreaterThan(0);
    }
  }, 120000);

  it('serves the root files: build hash, icons, help page', async () => {
    const hash = await (await get('.ui-build-hash')).text();
    expect(hash).toMatch(/^[0-9a-f]{40}$/);
    const icon = Buffer.from(await (await get('icon.png')).arrayBuffer());
    const favicon = Buffer.from(await (await get('favicon.png')).arrayBuffer());
    expect([icon.subarray(1, 4).toString('latin1'), Buffer.compare(icon, favicon)]).toEqual(['PNG', 0]);
    expect(await (await get('manual.html')).text()).toContain('<title>Ombrel 사용자 매뉴얼</title>');
    const index = await (await get('index.html')).text();
    expect(index).toContain('<link rel="icon" type="image/png" href="./favicon.png" />');
  });

  it('keeps a contact sheet of the 20 previews', async () => {
    const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    const previews = readdirSync(join(PUBLIC, 'models', 'preview')).sort();
    const cells = previews.map((p) => `<figure><img src="${service.webUrl}/models/preview/${p}"><figcaption>${p}</figcaption></figure>`).join('');
    await page.setContent(`<style>body{margin:8px;font:11px sans-serif;display:grid;grid-template-columns:repeat(5,1fr);gap:6px;background:#334155;color:#e2e8f0} figure{margin:0} img{width:100%;aspect-ratio:3/2;object-fit:contain;background:#1e293b}</style>${cells}`);
    await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0));
    await page.screenshot({ path: join(artefactDir(), 'model-previews.png'), fullPage: true });
    await page.close();
  });
});
