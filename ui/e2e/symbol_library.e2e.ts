// The symbol library in the editor against a real server: the shipped
// graphics offered in their palette groups (with the files built-in
// components draw left out), a library symbol placed as a cleaned image that
// survives save and reload, and a copy pasted where the pointer is. Sheets
// of all shipped graphics and pictograms kept for a look.
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';
import { openDesktop } from './desktopHost';
import { canvasPoint } from './canvasProbe';

const PUBLIC = join(__dirname, '..', 'public');
const PROJECT = 'library_proj';
let service: Service;
let browser: Browser;

beforeAll(async () => {
  service = new Service();
  await service.start();
  mkdirSync(join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT), { recursive: true });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

const pagesFile = () => join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT, 'pages.spg');
const open = (theme?: 'dark' | 'light') => openDesktop(browser, service, PROJECT, { theme, log: { calls: [], graphicsDir: join(PUBLIC, 'graphics') } });

function nodes(page: Page): Promise<Array<{ id: string; type: string; x: number; y: number; cx: number; cy: number }>> {
  return page.evaluate(() => {
    const K = (window as unknown as { Konva: { stages: Array<{ container(): HTMLElement; find(sel: string): Array<Record<string, (...a: unknown[]) => unknown>> }> } }).Konva;
    const st = K.stages[K.stages.length - 1];
    const box = st.container().getBoundingClientRect();
    return st.find('.component').map((n) => {
      const r = n.getClientRect() as { x: number; y: number; width: number; height: number };
      return { id: n.id() as string, type: n.getAttr('compType') as string, x: n.x() as number, y: n.y() as number, cx: box.left + r.x + r.width / 2, cy: box.top + r.y + r.height / 2 };
    });
  });
}


async function save(page: Page): Promise<void> {
  await page.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
  await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
}

describe('the symbol library', () => {
  it('places a cleaned library symbol that survives save and reload, and pastes a copy at the pointer', async () => {
    const page = await open('dark');
    await page.getByRole('menuitem', { name: '파일(F)' }).click();
    await page.locator('[data-command=file_new_page]').click();
    await page.getByTestId('new-page-dialog').locator('input[name=name]').fill('심볼');
    await page.getByRole('button', { name: '추가', exact: true }).click();
    await expect.poll(() => page.getByTestId('active-page').textContent()).toBe('심볼');

    await page.locator('.palette-groups button[data-group="공조설비"]').click();
    const offered = await page.locator('.palette-items button[data-custom]').evaluateAll((els) => els.map((e) => e.getAttribute('data-custom')));
    expect(offered).toEqual(['airflow_cooling', 'airflow_heating', 'coil_steam', 'fan_return', 'fan_supply', 'fire_detector_alarm', 'fire_detector_normal', 'pressure_gauge', 'check_valve', 'gate_valve', 'valve_ball', 'valve_control', 'valve_globe']);
    await page.locator('.palette-groups button[data-group="펌프설비"]').click();
    expect(await page.locator('.palette-items button[data-custom]').evaluateAll((els) => els.map((e) => e.getAttribute('data-custom')))).toEqual(['submersible_pump_01', 'sump_pump_dual_01']);
    await page.locator('.palette-groups button[data-group="3D 이미지 그래픽"]').click();
    expect(await page.locator('.palette-items button[data-custom]').count()).toBe(15);
    await page.locator('.palette-groups button[data-group="냉동설비"]').click();
    expect(await page.locator('.palette-items button[data-custom]').count()).toBe(0);

    await page.locator('.palette-groups button[data-group="공조설비"]').click();
    await page.locator('.palette-items button[data-custom="valve_ball"]').click();
    const at = await canvasPoint(page, 400, 300);
    await page.mouse.click(at.x, at.y);
    await expect.poll(async () => (await nodes(page)).length).toBe(1);
    await page.locator('.page-area').screenshot({ path: join(artefactDir(), 'symbol-library-dark.png') });

    // Copy, then paste with the pointer over another point: the copy's top-left lands there.
    const [placed] = await nodes(page);
    await page.mouse.click(placed.cx, placed.cy);
    await page.keyboard.press('Control+c');
    const target = await canvasPoint(page, 900, 500);
    await page.mouse.move(target.x, target.y);
    await page.keyboard.press('Control+v');
    // Within two units: one screen pixel is more than one unit at the fitted scale.
    await expect.poll(async () => (await nodes(page)).length).toBe(2);
    const copy = (await nodes(page))[1];
    expect(Math.abs(copy.x - 900)).toBeLessThanOrEqual(2);
    expect(Math.abs(copy.y - 500)).toBeLessThanOrEqual(2);
    await save(page);

    const saved = JSON.parse(readFileSync(pagesFile(), 'utf8')) as Array<{ name: string; components: Array<Record<string, unknown>> }>;
    const comps = saved.find((p) => p.name === '심볼')!.components;
    expect(comps[0]).toMatchObject({ type: 'Image', width: 100, height: 100, isCustomSvg: true, customSvgName: 'valve_ball', name: 'valve_ball', label: 'valve_ball', style: { enableZoomOnClick: false } });
    const src = String(comps[0].src);
    expect(src.startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true);
    expect(decodeURIComponent(src.slice(src.indexOf(',') + 1))).toContain('viewBox="0 0 200 200"');
    const before = readFileSync(pagesFile(), 'utf8');
    await page.close();

    const again = await open('light');
    await again.getByTestId('page-list').getByRole('button', { name: '심볼', exact: true }).click();
    await expect.poll(async () => (await nodes(again)).map((n) => [n.id, n.type])).toEqual(comps.map((c) => [c.id, 'Image']));
    await again.locator('.palette-groups button[data-group="공조설비"]').click();
    await again.locator('.page-area').screenshot({ path: join(artefactDir(), 'symbol-library-light.png') });
    await save(again);
    expect(readFileSync(pagesFile(), 'utf8')).toBe(before);
    await again.close();
  });

  it('keeps a sheet of every shipped graphic and pictogram', async () => {
    const page = await browser.newPage({ viewport: { width: 1600, height: 1200 } });
    const cell = (path: string) => `<figure><img src="data:image/svg+xml;base64,${readFileSync(path).toString('base64')}"><figcaption>${path.split('/').slice(-1)[0]}</figcaption></figure>`;
    const graphics = readdirSync(join(PUBLIC, 'graphics'), { recursive: true, withFileTypes: true }).filter((d) => d.isFile() && d.name.endsWith('.svg')).map((d) => join(d.parentPath, d.name));
    const icons = readdirSync(join(PUBLIC, 'icons')).map((n) => join(PUBLIC, 'icons', n));
    expect(graphics).toHaveLength(63);
    expect(icons).toHaveLength(105);
    const css = 'body{font:10px sans-serif;display:flex;flex-wrap:wrap;gap:4px;background:#f1f5f9;color:#334155} figure{margin:0;width:120px;text-align:center} img{width:100px;height:100px;object-fit:contain;background:#fff}';
    await page.setContent(`<style>${css}</style>${graphics.map(cell).join('')}`);
    await page.screenshot({ path: join(artefactDir(), 'graphics-sheet.png'), fullPage: true });
    await page.setContent(`<style>${css.replace('width:100px;height:100px', 'width:36px;height:36px').replace('width:120px', 'width:90px')}</style>${icons.map(cell).join('')}`);
    await page.screenshot({ path: join(artefactDir(), 'icons-sheet.png'), fullPage: true });
    await page.close();
  });
});
