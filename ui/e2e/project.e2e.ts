// Project folder files: autosave after a change, a manual save, and the
// same pages when the project is opened again, in the desktop form and in a
// LAN browser reading through the server.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, launchBrowser } from './harness';
import { openDesktop, type HostLog } from './desktopHost';

let service: Service;
let browser: Browser;
let projectDir: string;
const PROJECT = 'e2e_proj';

beforeAll(async () => {
  service = new Service();
  await service.start();
  projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function desktopPage(log: HostLog = { calls: [] }): Promise<Page> {
  return openDesktop(browser, service, PROJECT, { viewport: { width: 1280, height: 720 }, log });
}

async function addPage(page: Page, name: string): Promise<void> {
  await page.getByRole('menuitem', { name: '파일(F)' }).click();
  await page.locator('[data-command=file_new_page]').click();
  await page.locator('input[name=name]').fill(name);
  await page.getByRole('button', { name: '추가' }).click();
}

const projFile = () => join(projectDir, `${PROJECT}.proj`);
const pageNames = (page: Page) => page.getByTestId('page-list').locator('button').allTextContents();

describe('project folder files', () => {
  it('autosave writes the project file 5 s after a change; a save writes the latest pages', async () => {
    const page = await desktopPage();
    expect(page.url()).toContain('#/edit/graphic');
    expect(await pageNames(page)).toEqual(['새 화면']);

    await addPage(page, '보일러실');
    // The change-driven files come at once; the project file waits for autosave.
    await expect.poll(() => existsSync(join(projectDir, 'pages.spg')) && readFileSync(join(projectDir, 'pages.spg'), 'utf8'), { timeout: 3000 }).toContain('보일러실');
    expect(existsSync(projFile())).toBe(false);
    await page.getByText('자동 저장되었습니다.').waitFor({ timeout: 9000 });
    const saved = JSON.parse(readFileSync(projFile(), 'utf8')) as { name: string; schemaVersion: number; pages: Array<{ name: string }> };
    expect(saved.name).toBe(PROJECT);
    expect(saved.schemaVersion).toBe(2);
    expect(saved.pages.map((p) => p.name)).toEqual(['새 화면', '보일러실']);

    await addPage(page, '냉동기실');
    await page.getByRole('menuitem', { name: '파일(F)' }).click();
    await page.locator('[data-command=file_save]').click();
    await page.getByText('프로젝트가 저장되었습니다.').waitFor();
    const again = JSON.parse(readFileSync(projFile(), 'utf8')) as { pages: Array<{ name: string }>; activePageId: string };
    expect(again.pages.map((p) => p.name)).toEqual(['새 화면', '보일러실', '냉동기실']);
    expect(again.activePageId).toMatch(/^page_\d+$/);
    await page.close();
  });

  it('the project opened again shows the same pages, in the desktop form and in a LAN browser', async () => {
    const desk = await desktopPage();
    expect(await pageNames(desk)).toEqual(['새 화면', '보일러실', '냉동기실']);
    // The active page of the saved state comes back.
    expect(await desk.getByTestId('active-page').textContent()).toBe('냉동기실');
    await desk.close();

    const lan = await browser.newPage();
    await lan.goto(`${service.webUrl}/index.html`);
    await lan.locator('input[name=userId]').fill('admin');
    await lan.locator('input[name=password]').fill('mirt');
    await lan.getByRole('button', { name: '로그인' }).click();
    await lan.locator('[data-testid=page-list][data-loaded=true]').waitFor();
    await expect.poll(() => pageNames(lan)).toEqual(['새 화면', '보일러실', '냉동기실']);
    // A browser cannot write project files, so it never enters the editor: an edit route stays in monitoring.
    await lan.goto(`${service.webUrl}/index.html#/edit/graphic`);
    await expect.poll(() => lan.url()).toContain('#/monitor/graphic');
    expect(await lan.getByRole('menuitem', { name: '파일(F)' }).count()).toBe(0);
    await lan.close();
  });

  it('a version 1 project file opened from the editor is migrated and becomes the window\'s project', async () => {
    const legacy = join(service.home, 'Documents', 'Ombrel', 'projects', 'legacy');
    mkdirSync(legacy, { recursive: true });
    const file = join(legacy, 'legacy.proj');
    writeFileSync(
      file,
      JSON.stringify({ name: 'legacy', pages: [{ id: 'page_old', name: '옛 화면', components: [{ id: 'c1', type: 'ValueBox' }] }], activePageId: 'page_old' }),
    );
    const log: HostLog = { calls: [], openFile: file };
    const page = await desktopPage(log);
    await page.getByRole('menuitem', { name: '파일(F)' }).click();
    await page.locator('[data-command=file_open_proj]').click();
    // The window reloads on the opened project and keeps its session.
    await page.waitForEvent('load');
    await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
    await expect.poll(() => pageNames(page)).toEqual(['옛 화면']);
    const pages = JSON.parse(readFileSync(join(legacy, 'pages.spg'), 'utf8')) as Array<{ components: unknown[] }>;
    expect(pages[0].components).toEqual([{ id: 'c1', type: 'ValueBox', tags: {}, style: { enableZoomOnClick: false } }]);
    expect(JSON.parse(readFileSync(join(legacy, 'state.sst'), 'utf8'))).toMatchObject({ activePageId: 'page_old' });
    await page.close();
  });
});
