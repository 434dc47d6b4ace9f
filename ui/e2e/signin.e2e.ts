// Sign-in against the real server and the menu bar's dialogs.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, launchBrowser } from './harness';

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

async function signIn(page: Page, password: string): Promise<void> {
  await page.goto(`${service.webUrl}/index.html`);
  await page.locator('input[name=userId]').fill('admin');
  await page.locator('input[name=password]').fill(password);
  await page.getByRole('button', { name: '로그인' }).click();
}

describe('sign-in', () => {
  it('a wrong password shows the message and leaves the screen ready', async () => {
    const page = await browser.newPage();
    await signIn(page, 'wrong');
    await expect.poll(() => page.getByTestId('signin-error').textContent()).toBe('아이디 또는 비밀번호가 올바르지 않습니다.');
    expect(await page.locator('input[name=password]').inputValue()).toBe('');
    // No session was handed out.
    expect(await page.evaluate(() => sessionStorage.getItem('scada_auth'))).toBeNull();
    await page.locator('input[name=password]').fill('mirt');
    await page.getByRole('button', { name: '로그인' }).click();
    await page.getByTestId('footer').waitFor();
    await page.close();
  });

  it('the right password opens monitoring, and a reload keeps the session', async () => {
    const page = await browser.newPage();
    const problems: string[] = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push(m.text());
    });
    await signIn(page, 'mirt');
    await page.getByTestId('footer').waitFor();
    expect(page.url()).toContain('#/monitor/graphic');
    expect(await page.evaluate(() => localStorage.getItem('recent_login_ids'))).toBe('["admin"]');
    await page.reload();
    await page.getByTestId('footer').waitFor();
    // The entry page's policy lets the application's own scripts, workers and streams run.
    await new Promise((r) => setTimeout(r, 2500));
    expect(problems).toEqual([]);
    await page.close();
  });

  it('an account other than the administrator lands in the viewer and cannot edit', async () => {
    expect((await service.post('/api/users', { userId: 'op1', password: 'op-pass-1', permissions: { monitoring: true } })).status).toBe('success');
    const page = await browser.newPage();
    await page.goto(`${service.webUrl}/index.html`);
    await page.locator('input[name=userId]').fill('op1');
    await page.locator('input[name=password]').fill('op-pass-1');
    await page.getByRole('button', { name: '로그인' }).click();
    await page.getByTestId('footer').waitFor();
    expect(page.url()).toContain('#/monitor/graphic?viewer=true');
    await page.evaluate(() => (location.hash = '#/edit/graphic'));
    await expect.poll(() => page.url()).toContain('#/monitor/graphic');
    expect(await page.getByRole('menuitem', { name: '파일(F)' }).count()).toBe(0);
    // The server refuses the settings write of this session whatever the page shows.
    const token = await page.evaluate(() => sessionStorage.getItem('scada_session_token'));
    const r = await fetch(`${service.webUrl}/api/configs`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-ombrel-token': token ?? '' },
      body: JSON.stringify({ isOperationMode: true }),
    });
    expect(r.status).toBe(403);
    await page.close();
  });

  it('signing out ends the session on the server', async () => {
    const page = await browser.newPage();
    await signIn(page, 'mirt');
    await page.getByTestId('footer').waitFor();
    const token = await page.evaluate(() => sessionStorage.getItem('scada_session_token'));
    const withToken = () => fetch(`${service.webUrl}/api/tags?all=true`, { headers: { 'x-ombrel-token': token ?? '' } });
    expect((await withToken()).status).toBe(200);
    await page.getByRole('menuitem', { name: '시스템(S)' }).click();
    await page.locator('[data-command=file_logout]').click();
    await page.locator('input[name=password]').waitFor();
    expect((await withToken()).status).toBe(401);
    expect(await page.evaluate(() => localStorage.getItem('scada_last_session'))).toBeNull();
    await page.close();
  });

  it('a page without a session sees no plant data on the LAN server', async () => {
    const r = await fetch(`${service.webUrl}/api/tags?all=true`);
    expect(r.status).toBe(401);
  });
});

describe('signed in', () => {
  it('the menu bar opens the dialogs of its items', async () => {
    const page = await browser.newPage();
    await signIn(page, 'mirt');
    await page.getByTestId('footer').waitFor();
    const cases: Array<[string, string, string]> = [
      ['설정 조회(S)', 'tools_comm', '통신 설정'],
      ['상태 이력(L)', 'tools_network_status', '네트워크 상태'],
      ['경보(A)', 'alarm_settings', '경보 설정'],
      ['경보(A)', 'alarm_history', '경보이력'],
      ['시스템(S)', 'tools_system_settings', '시스템 설정'],
      ['도움말(H)', 'help_about', '정보'],
    ];
    for (const [menu, command, title] of cases) {
      await page.getByRole('menuitem', { name: menu, exact: true }).click();
      await page.locator(`[data-command=${command}]`).click();
      // A dialog's frame stands while its code loads, and a dialog opened
      // read-only marks its title once it knows: the title may grow a mark.
      const dialog = page.getByRole('dialog', { name: new RegExp(`^${title}( |$)`) });
      await dialog.waitFor();
      await dialog.getByLabel('닫기').click();
      await dialog.waitFor({ state: 'detached' });
    }
    // Routes of the menu change the view.
    await page.getByRole('menuitem', { name: '설정 조회(S)' }).click();
    await page.locator('[data-command=tools_peak]').click();
    await expect.poll(() => page.url()).toContain('#/monitor/peak');
    await page.close();
  });
});
