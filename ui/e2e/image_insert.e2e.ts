// The editor's graphic library and image insertion against a real server: a
// new project starts on its default page, the palette shows each type's
// picture and is hidden and shown from the tools menu (kept per user), and
// pictures inserted from files are checked, cleaned, placed, saved and
// reopened unchanged.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';
import { openDesktop, openMenuItem, type HostLog } from './desktopHost';
import { canvasNodes } from './canvasProbe';

const PUBLIC = join(__dirname, '..', 'public');
const PROJECT = 'insert_proj';
let service: Service;
let browser: Browser;
let files: string;
const shots = () => join(artefactDir(), 'image_insert');

beforeAll(async () => {
  service = new Service();
  await service.start();
  mkdirSync(join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT), { recursive: true });
  files = join(service.home, 'pictures');
  mkdirSync(files, { recursive: true });
  mkdirSync(shots(), { recursive: true });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

const pagesFile = () => join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT, 'pages.spg');
type Saved = Array<{ id: string; name: string; components: Array<Record<string, unknown>> }>;

async function save(page: Page): Promise<void> {
  await page.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
  await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
}

/** Every picture the palette shows has loaded. */
function paletteImages(page: Page): Promise<Array<{ type: string; src: string; loaded: boolean }>> {
  return page.locator('.palette-items button img').evaluateAll((els) =>
    els.map((e) => ({ type: e.closest('button')?.getAttribute('data-type') ?? '', src: e.getAttribute('src') ?? '', loaded: (e as HTMLImageElement).naturalWidth > 0 })),
  );
}

const svgBody = (src: unknown) => decodeURIComponent(String(src).slice(String(src).indexOf(',') + 1));

describe('graphic library and image insertion', () => {
  it('a new project opens on its default page; the palette shows pictures and is hidden and shown from the menu, per user', async () => {
    const log: HostLog = { calls: [] };
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark', log });
    await expect.poll(() => page.getByTestId('active-page').textContent()).toBe('새 화면');

    // Pictures by type: pictograms, and the rendered picture of the detailed booster pump.
    await page.locator('.palette-groups button[data-group="펌프설비"]').click();
    await expect.poll(async () => (await paletteImages(page)).every((i) => i.loaded)).toBe(true);
    const pumps = await paletteImages(page);
    expect(pumps.map((i) => [i.type, i.src])).toEqual(
      expect.arrayContaining([
        ['BoosterPump', './icons/BoosterPump.svg'],
        ['BoosterPumpDetailed', './graphics/webp/booster_pump_3d.webp'],
        ['DrainPump', './icons/DrainPump.svg'],
      ]),
    );
    await page.locator('.palette-groups button[data-group="수조설비"]').click();
    await expect.poll(async () => (await paletteImages(page)).every((i) => i.loaded)).toBe(true);
    expect((await paletteImages(page)).find((i) => i.type === 'WaterReservoirAB')?.src).toBe('./icons/water_reservoir.svg');
    await page.locator('.palette-groups button[data-group="파이프"]').click();
    await expect.poll(async () => (await paletteImages(page)).filter((i) => i.loaded).length).toBe(12);
    await page.getByTestId('palette').screenshot({ path: join(shots(), 'palette-dark.png') });

    // Hidden from the tools menu, and still hidden in the user's next window.
    await openMenuItem(page, '도구(T)', 'tools_toolbox');
    await page.getByTestId('palette').waitFor({ state: 'detached' });
    await page.getByText('그래픽 라이브러리를 숨겼습니다.').first().waitFor();
    expect(log.calls.filter((c) => c.cmd === 'set_window_prefs').map((c) => c.args.prefs)).toEqual([{ palette: false, sidebar: true }]);
    await page.close();

    const next = await openDesktop(browser, service, PROJECT, { theme: 'light', log });
    await next.locator('.page-editor').waitFor();
    expect(await next.getByTestId('palette').count()).toBe(0);
    await openMenuItem(next, '도구(T)', 'tools_toolbox');
    await next.getByTestId('palette').waitFor();
    await next.getByText('그래픽 라이브러리를 표시합니다.').first().waitFor();
    await next.locator('.palette-groups button[data-group="빌딩"]').click();
    await expect.poll(async () => (await paletteImages(next)).filter((i) => i.loaded).length).toBe(11);
    await next.getByTestId('palette').screenshot({ path: join(shots(), 'palette-light.png') });
    await next.close();
  });

  it('refuses files that are not pictures or too large, inserts a cleaned SVG and a PNG that survive save and reopening', async () => {
    writeFileSync(join(files, 'fake.png'), 'MZ this is a program, not a picture');
    const big = Buffer.alloc(2 * 1024 * 1024 + 1);
    readFileSync(join(PUBLIC, 'icon.png')).copy(big);
    writeFileSync(join(files, 'huge.png'), big);
    writeFileSync(
      join(files, '경보 표시.svg'),
      '<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 40" onload="window.__svgRan=1">' +
        '<script>window.__svgRan=2</script><circle cx="20" cy="20" r="16" fill="#ef4444"/><a href="javascript:window.__svgRan=3"><text x="8" y="24">!</text></a></svg>',
    );

    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark' });
    await expect.poll(() => page.getByTestId('active-page').textContent()).toBe('새 화면');
    await openMenuItem(page, '도구(T)', 'tools_insert_image');
    const dialog = page.getByTestId('image-insert');
    await dialog.waitFor();
    expect(await page.getByRole('dialog').getAttribute('aria-label')).toBe('이미지 삽입');
    const file = dialog.locator('input[name=image-file]');
    const problem = dialog.getByTestId('image-problem');

    await dialog.getByRole('button', { name: '삽입' }).click();
    await expect.poll(() => problem.textContent()).toBe('이미지 파일을 선택해주세요.');
    await file.setInputFiles(join(files, 'fake.png'));
    await expect.poll(() => problem.textContent()).toBe('이미지 파일이 아닙니다 (SVG, PNG, JPEG, GIF, WebP만 넣을 수 있습니다).');
    await file.setInputFiles(join(files, 'huge.png'));
    await expect.poll(() => problem.textContent()).toBe('파일이 너무 큽니다 (최대 2 MB).');
    await dialog.getByRole('button', { name: '삽입' }).click();
    expect(await canvasNodes(page)).toEqual([]);

    await file.setInputFiles(join(files, '경보 표시.svg'));
    await dialog.locator('.image-insert-preview img').waitFor();
    expect(await problem.count()).toBe(0);
    expect(await dialog.locator('input[name=image-name]').inputValue()).toBe('경보 표시');
    await dialog.screenshot({ path: join(shots(), 'insert-dialog-dark.png') });
    // Enter confirms.
    await dialog.locator('input[name=image-name]').press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(async () => (await canvasNodes(page)).map((n) => n[1])).toEqual(['Image']);

    await openMenuItem(page, '도구(T)', 'tools_insert_image');
    await page.getByTestId('image-insert').locator('input[name=image-file]').setInputFiles(join(PUBLIC, 'icon.png'));
    await page.getByTestId('image-insert').locator('.image-insert-preview img').waitFor();
    await page.getByTestId('image-insert').locator('input[name=image-name]').fill('로고');
    await page.getByTestId('image-insert').getByRole('button', { name: '삽입' }).click();
    await expect.poll(async () => (await canvasNodes(page)).map((n) => n[1])).toEqual(['Image', 'Image']);
    expect(await page.evaluate(() => (window as unknown as { __svgRan?: number }).__svgRan)).toBeUndefined();
    await page.locator('.page-area').screenshot({ path: join(shots(), 'inserted-dark.png') });
    await save(page);

    const saved = JSON.parse(readFileSync(pagesFile(), 'utf8')) as Saved;
    expect(saved.map((p) => [p.id, p.name])).toEqual([['main', '새 화면']]);
    const [svg, png] = saved[0].components;
    expect(svg).toMatchObject({ type: 'Image', width: 100, height: 100, isCustomSvg: true, customSvgName: '경보 표시', label: '경보 표시', style: { enableZoomOnClick: false } });
    // Placed in the middle of the page.
    expect([svg.x, svg.y]).toEqual([910, 490]);
    expect(String(svg.src).startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true);
    const body = svgBody(svg.src);
    expect(body).toContain('<circle');
    expect(body).not.toMatch(/script|onload|javascript:/i);
    expect(png).toMatchObject({ type: 'Image', isCustomSvg: false, customSvgName: '로고', label: '로고', x: 930, y: 510 });
    expect(png.src).toBe(`data:image/png;base64,${readFileSync(join(PUBLIC, 'icon.png')).toString('base64')}`);
    const before = readFileSync(pagesFile(), 'utf8');
    await page.close();

    const again = await openDesktop(browser, service, PROJECT, { theme: 'light' });
    await expect.poll(async () => (await canvasNodes(again)).map((n) => [n[0], n[1]])).toEqual([
      [svg.id, 'Image'],
      [png.id, 'Image'],
    ]);
    await again.locator('.page-area').screenshot({ path: join(shots(), 'inserted-light.png') });
    await openMenuItem(again, '도구(T)', 'tools_insert_image');
    await again.getByTestId('image-insert').locator('input[name=image-file]').setInputFiles(join(files, '경보 표시.svg'));
    await again.getByTestId('image-insert').locator('.image-insert-preview img').waitFor();
    await again.getByTestId('image-insert').screenshot({ path: join(shots(), 'insert-dialog-light.png') });
    await again.keyboard.press('Escape');
    await again.getByTestId('image-insert').waitFor({ state: 'detached' });
    await save(again);
    expect(readFileSync(pagesFile(), 'utf8')).toBe(before);
    await again.close();
  });

  it('the shipped drawings and pictograms lose nothing to the SVG cleaning the pages apply', async () => {
    const page = await browser.newPage();
    await page.addScriptTag({ path: join(__dirname, '..', 'node_modules', 'dompurify', 'dist', 'purify.min.js') });
    const svgs = [...readdirSync(join(PUBLIC, 'graphics'), { recursive: true, withFileTypes: true }), ...readdirSync(join(PUBLIC, 'icons'), { withFileTypes: true })]
      .filter((d) => d.isFile() && d.name.endsWith('.svg'))
      .map((d) => readFileSync(join(d.parentPath, d.name), 'utf8'));
    expect(svgs).toHaveLength(63 + 105);
    // The same profile as the application's cleaning; what it keeps is compared element by element and attribute by attribute.
    const lost = await page.evaluate((list) => {
      const P = (window as unknown as { DOMPurify: { sanitize(s: string, o: unknown): string } }).DOMPurify;
      const shape = (text: string) => {
        const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
        return [...doc.querySelectorAll('*')].map((e) => `${e.localName}[${[...e.attributes].map((a) => a.name).sort().join(',')}]`).join(' ');
      };
      return list.filter((svg) => shape(P.sanitize(svg, { USE_PROFILES: { svg: true, svgFilters: true } })) !== shape(svg)).length;
    }, svgs);
    expect(lost).toBe(0);
    await page.close();
  });
});
