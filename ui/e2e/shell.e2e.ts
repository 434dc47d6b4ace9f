// The application frame against a real server: a view that fails to draw
// shows the draw-failure screen while the rest of the window keeps working;
// the language choice changes the menu bar at once and outlives a reload;
// the alarm window and the energy dashboard pop-out open on their panels.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { openDesktop } from './desktopHost';
import { Service, artefactDir, launchBrowser } from './harness';

let service: Service;
let browser: Browser;

beforeAll(async () => {
  service = new Service();
  await service.start();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function signIn(page: Page): Promise<void> {
  await page.goto(`${service.webUrl}/index.html`);
  await page.locator('input[name=userId]').fill('admin');
  await page.locator('input[name=password]').fill('mirt');
  await page.getByRole('button', { name: '로그인' }).click();
  await page.getByTestId('footer').waitFor();
}

const shot = (page: Page, name: string) => page.screenshot({ path: join(artefactDir(), `shell-${name}.png`) });

/**
 * Makes the trend and schedule tabs fail while drawing: the shared not-built
 * panel's chunk is served as a module whose component throws, and the chunks
 * of views that are built throw as they load.
 */
async function breakNotBuiltViews(page: Page): Promise<void> {
  await page.route(/\/assets\/(NotBuiltView|TrendView|ScheduleView)-[^/]*\.js$/, async (route) => {
    if (route.request().url().includes('/NotBuiltView-'))
      return route.fulfill({
        contentType: 'text/javascript',
        body: 'export function NotBuiltView() { throw new Error("trend chart lost its axis"); }',
      });
    try {
      const original = await (await route.fetch()).text();
      await route.fulfill({ contentType: 'text/javascript', body: `throw new Error("trend chart lost its axis");\n${original}` });
    } catch {
      // The countdown reloaded the page while this chunk was on its way.
    }
  });
}

describe('draw failure', () => {
  it('a view that throws shows the failure screen; the menu bar, footer and other views keep working', async () => {
    const page = await browser.newPage();
    const consoleErrors: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') consoleErrors.push(m.text());
    });
    await breakNotBuiltViews(page);
    await signIn(page);
    await page.evaluate(() => ((window as unknown as { stayed: boolean }).stayed = true));

    await page.getByRole('tab', { name: '트렌드 보기' }).click();
    const failure = page.getByTestId('draw-failure');
    await failure.waitFor();
    for (const text of ['화면을 표시할 수 없습니다', '일시적인 렌더링 오류가 발생했습니다.', '자동으로 페이지를 새로고침하여 복구를 시도합니다.'])
      expect(await failure.getByText(text, { exact: true }).count()).toBe(1);
    expect(await failure.locator('.draw-failure-countdown').textContent()).toMatch(/^1[45]초 후 자동으로 화면을 새로고침합니다\.$/);
    expect(await page.getByTestId('draw-failure-seconds').textContent()).toMatch(/^1[45]초$/);
    await expect.poll(() => page.getByTestId('draw-failure-seconds').textContent(), { timeout: 4000 }).toMatch(/^1[23]초$/);
    for (const b of ['뒤로 가기', '새로고침', '오류 상세 보기']) expect(await failure.getByRole('button', { name: b, exact: true }).count()).toBe(1);
    // Emergency repair needs the desktop program's updater.
    expect(await failure.getByRole('button', { name: '최신 버전으로 긴급 복구' }).count()).toBe(0);
    expect(consoleErrors.some((l) => l.includes('[UI] view trend failed to draw: trend chart lost its axis'))).toBe(true);

    await failure.getByRole('button', { name: '오류 상세 보기' }).click();
    expect(await failure.locator('.draw-failure-detail').textContent()).toContain('trend chart lost its axis');
    await shot(page, 'draw-failure');
    await failure.getByRole('button', { name: '오류 상세 숨기기' }).click();
    expect(await failure.locator('.draw-failure-detail').count()).toBe(0);

    // The rest of the window: footer, menu bar and a dialog of another chunk, and another view.
    expect(await page.getByTestId('footer').isVisible()).toBe(true);
    await page.getByRole('menuitem', { name: '설정 조회(S)' }).click();
    expect(await page.locator('[data-command=tools_peak]').isVisible()).toBe(true);
    await page.getByRole('menuitem', { name: '설정 조회(S)' }).click();
    await page.getByRole('tab', { name: '통합 감시' }).click();
    await page.getByTestId('page-list').waitFor();
    expect(await failure.count()).toBe(0);
    // Leaving the failed view ends its countdown: the page is not reloaded.
    await new Promise((r) => setTimeout(r, 15500));
    expect(await page.evaluate(() => (window as unknown as { stayed?: boolean }).stayed)).toBe(true);
    await page.close();
  });

  it('the countdown reloads the page, which comes back signed in on the same route', async () => {
    const page = await browser.newPage();
    await breakNotBuiltViews(page);
    await signIn(page);
    await page.evaluate(() => ((window as unknown as { stayed: boolean }).stayed = true));
    await page.getByRole('tab', { name: '운전 스케줄' }).click();
    await page.getByTestId('draw-failure').waitFor();
    await page.waitForEvent('load', { timeout: 20000 });
    expect(await page.evaluate(() => (window as unknown as { stayed?: boolean }).stayed)).toBeUndefined();
    expect(page.url()).toContain('#/monitor/schedule');
    await page.getByTestId('draw-failure').waitFor();
    // "새로고침" reloads at once.
    await page.evaluate(() => ((window as unknown as { stayed: boolean }).stayed = true));
    await Promise.all([page.waitForEvent('load', { timeout: 5000 }), page.getByRole('button', { name: '새로고침' }).click()]);
    expect(await page.evaluate(() => (window as unknown as { stayed?: boolean }).stayed)).toBeUndefined();
    await page.close();
  });
});

describe('language', () => {
  it('the language dialog changes the menu captions at once, and the choice outlives a reload', async () => {
    // Editing is the desktop program's: this runs in its form.
    mkdirSync(join(service.home, 'Documents', 'Ombrel', 'projects', 'shell_proj'), { recursive: true });
    const page = await openDesktop(browser, service, 'shell_proj', { viewport: { width: 1280, height: 720 } });
    await page.getByRole('menuitem', { name: '보기(V)' }).click();
    await page.locator('[data-command=view_language]').click();
    const dialog = page.getByRole('dialog', { name: '언어설정' });
    await dialog.getByLabel('English').waitFor();
    await shot(page, 'language-dialog');
    await dialog.getByLabel('English').click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('menuitem', { name: 'File(F)' }).waitFor();
    expect(await page.getByRole('tab', { name: 'Trends' }).count()).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem('scada_language'))).toBe('en');

    await page.reload();
    await page.getByRole('menuitem', { name: 'File(F)' }).waitFor();
    expect(await page.getByRole('menuitem', { name: '파일(F)' }).count()).toBe(0);
    await page.getByTestId('page-list').waitFor();
    await page.getByRole('menuitem', { name: 'Tools(T)' }).click();
    await shot(page, 'english-menu');

    await page.getByRole('menuitem', { name: 'View(V)' }).click();
    await page.locator('[data-command=view_language]').click();
    await page.getByRole('dialog', { name: 'Language' }).getByLabel('한국어').click();
    await page.getByRole('menuitem', { name: '파일(F)' }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('scada_language'))).toBe('ko');
    await page.close();
  });
});

describe('windows of their own', () => {
  it('the alarm window address opens the alarm window panel', async () => {
    const page = await browser.newPage();
    await page.goto(`${service.webUrl}/index.html?alarm=true`);
    const view = page.locator('[data-window-view=alarm_window]');
    await view.waitFor();
    expect(await view.locator('.window-view-title').textContent()).toBe('Ombrel 알람 관리 도구');
    // A browser window opened without a session hand-over has nobody signed in.
    await view.getByText('로그인한 창에서 알람 창을 열어 주세요.').waitFor();
    expect(await page.title()).toBe('Ombrel 알람 관리 도구');
    await shot(page, 'alarm-window');
    await page.close();
  });

  it('the energy dashboard pop-out address opens its panel without the menu bar', async () => {
    const page = await browser.newPage();
    await signIn(page);
    await page.goto(`${service.webUrl}/index.html#/monitor/bems?popout=true`);
    await page.reload();
    const panel = page.getByTestId('bems');
    await panel.waitFor();
    expect(await panel.textContent()).toContain('빌딩 에너지 관리 대시보드');
    expect(await page.getByRole('menubar').count()).toBe(0);
    expect(await page.getByTestId('footer').count()).toBe(0);
    await shot(page, 'bems-popout');
    await page.close();
  });

  it('the security dashboard address opens its panel', async () => {
    const page = await browser.newPage();
    await page.goto(`${service.webUrl}/index.html?security=true`);
    await page.locator('[data-window-view=tools_security_dashboard]').getByTestId('security-dashboard').waitFor();
    await page.close();
  });
});
