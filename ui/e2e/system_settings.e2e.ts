// The system settings dialog in a LAN browser against a real server: theme
// and language switch at once and persist across a reload; the operation
// settings go to the server's configs; every section photographed in both
// themes.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';
import { openMenuItem } from './desktopHost';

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

async function openSettings(page: Page, menu: RegExp): Promise<void> {
  await openMenuItem(page, menu, 'tools_system_settings');
  await page.getByTestId('system-settings').waitFor();
}

describe('system settings', () => {
  it('theme and language switch and persist across a reload; operation settings reach the server', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(() => {
      if (!localStorage.getItem('scada_theme')) localStorage.setItem('scada_theme', 'light');
    });
    const page = await context.newPage();
    await page.goto(`${service.webUrl}/index.html`);
    await page.locator('input[name=userId]').fill('admin');
    await page.locator('input[name=password]').fill('mirt');
    await page.getByRole('button', { name: '로그인' }).click();
    await page.getByTestId('footer').waitFor();

    await openSettings(page, /^시스템\(S\)$/);
    const dialog = page.getByTestId('system-settings');
    await page.screenshot({ path: join(artefactDir(), 'system-settings-theme-light.png') });
    await dialog.getByRole('tab', { name: '운영' }).click();
    await dialog.locator('input[name=autoRefreshTime]').fill('25:00');
    await dialog.getByRole('button', { name: '저장' }).click();
    expect(await dialog.getByRole('alert').textContent()).toBe('시각은 HH:MM 형식으로 입력해주세요.');
    await dialog.locator('input[name=autoRefreshTime]').fill('03:30');
    await dialog.locator('input[name=isAutoRotateEnabled]').check();
    await dialog.getByRole('button', { name: '저장' }).click();
    await dialog.getByText('운영 설정이 저장되었습니다.').waitFor();
    const configs = (await service.get('/api/configs')) as { data?: Record<string, unknown> };
    expect(configs.data).toMatchObject({ autoRefreshTime: '03:30' });
    expect(String(configs.data?.isAutoRotateEnabled)).toBe('true');
    await page.screenshot({ path: join(artefactDir(), 'system-settings-operation-light.png') });
    await dialog.getByRole('tab', { name: '캔버스' }).click();
    await dialog.locator('select[name=scada_page_transition]').selectOption('none');
    await dialog.locator('input[name=scada_show_coords]').check();
    await dialog.getByRole('tab', { name: '모듈' }).click();
    await dialog.locator('input[name=scada_bems_enabled]').check();
    await page.screenshot({ path: join(artefactDir(), 'system-settings-modules-light.png') });

    await dialog.getByRole('tab', { name: '테마' }).click();
    await dialog.locator('input[name=theme][value=dark]').check();
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
    await dialog.locator('input[name=lang][value=en]').check();
    await page.locator('.menubar > .menu > button', { hasText: /^System\(S\)$/ }).waitFor();
    await page.screenshot({ path: join(artefactDir(), 'system-settings-theme-dark.png') });

    await page.reload();
    await page.getByTestId('footer').waitFor();
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
    await page.locator('.menubar > .menu > button', { hasText: /^System\(S\)$/ }).waitFor();
    expect(
      await page.evaluate(() => ['scada_page_transition', 'scada_show_coords', 'scada_bems_enabled', 'scada_language'].map((k) => localStorage.getItem(k))),
    ).toEqual(['none', 'true', 'true', 'en']);
    await openSettings(page, /^System\(S\)$/);
    await page.getByTestId('system-settings').getByRole('tab', { name: 'Operation' }).click();
    expect(await page.getByTestId('system-settings').locator('input[name=autoRefreshTime]').inputValue()).toBe('03:30');
    await page.screenshot({ path: join(artefactDir(), 'system-settings-operation-dark.png') });
    await page.getByTestId('system-settings').getByRole('tab', { name: 'Canvas' }).click();
    await page.screenshot({ path: join(artefactDir(), 'system-settings-canvas-dark.png') });
    await context.close();
  });
});
