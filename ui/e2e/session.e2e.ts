// Sessions in a LAN browser against the real server: a session the server
// ends sends the window back to sign-in with the reason and stops every
// feed; a browser is offered monitoring only, before any work starts; and a
// pop-out opened by a signed-in window signs in by itself with a one-use
// token that opens nothing a second time.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page, Request } from 'playwright-core';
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

async function signIn(page: Page, userId: string, password: string): Promise<void> {
  await page.goto(`${service.webUrl}/index.html`);
  await page.locator('input[name=userId]').fill(userId);
  await page.locator('input[name=password]').fill(password);
  await page.getByRole('button', { name: '로그인' }).click();
  await page.getByTestId('footer').waitFor();
}

async function addUser(userId: string, password: string): Promise<void> {
  const r = await service.post('/api/users', { userId, password, permissions: { monitoring: true } });
  expect(r.status).toBe('success');
}

/** The requests a page sends from now on, by path, with their times. */
function recordRequests(page: Page): Array<{ at: number; path: string }> {
  const seen: Array<{ at: number; path: string }> = [];
  page.on('request', (r: Request) => {
    const u = new URL(r.url());
    if (u.host === new URL(service.webUrl).host) seen.push({ at: Date.now(), path: u.pathname });
  });
  return seen;
}

describe('sessions', () => {
  it('a session the server ends returns the window to sign-in within 5 s, says why, and stops every feed', async () => {
    await addUser('revokee', 'rv-pass-1');
    const page = await browser.newPage();
    await signIn(page, 'revokee', 'rv-pass-1');
    const seen = recordRequests(page);
    // The feeds of a signed-in window run: tags, cache, communication status.
    await expect.poll(() => ['/api/tags', '/api/tags/cache', '/api/comm-status'].every((p) => seen.some((s) => s.path === p)), { timeout: 8000 }).toBe(true);

    // The account is deleted on the server, which ends its sessions.
    const ended = Date.now();
    const r = await fetch(`http://127.0.0.1:${service.core}/api/users/revokee`, { method: 'DELETE' });
    expect(r.status).toBe(200);
    await page.locator('input[name=password]').waitFor({ timeout: 5000 });
    expect(Date.now() - ended).toBeLessThan(5000);
    expect(await page.getByTestId('signin-notice').textContent()).toBe('로그인 세션이 만료되었거나 서버에서 종료되었습니다. 다시 로그인해주세요.');
    expect(await page.getByTestId('footer').count()).toBe(0);
    expect(await page.evaluate(() => [sessionStorage.getItem('scada_auth'), sessionStorage.getItem('scada_session_token')])).toEqual([null, null]);
    await page.screenshot({ path: join(artefactDir(), 'session-lost.png') });

    // Signed out, the window asks the server nothing but the sign-in screen's health check.
    await new Promise((res) => setTimeout(res, 1000));
    const quietFrom = Date.now();
    await new Promise((res) => setTimeout(res, 7000));
    const after = seen.filter((s) => s.at >= quietFrom).map((s) => s.path);
    expect(after.filter((p) => p !== '/health')).toEqual([]);
    expect(after.length).toBeLessThanOrEqual(3);
    await page.close();
  });

  it('a browser is offered monitoring only, says so before signing in, and never enters the editor', async () => {
    const page = await browser.newPage();
    await page.goto(`${service.webUrl}/index.html`);
    await page.getByTestId('signin-browser-note').waitFor();
    expect(await page.getByTestId('signin-browser-note').textContent()).toBe(
      '브라우저에서는 감시 모드로만 접속합니다. 화면 편집과 프로젝트 저장은 전용 앱(Ombrel)에서만 지원됩니다.',
    );
    expect(await page.locator('select[name=mode]').count()).toBe(0);
    expect(await page.getByText('편집 모드').count()).toBe(0);
    await page.screenshot({ path: join(artefactDir(), 'signin-browser.png') });

    await page.locator('input[name=userId]').fill('admin');
    await page.locator('input[name=password]').fill('mirt');
    await page.getByRole('button', { name: '로그인' }).click();
    await page.getByTestId('footer').waitFor();
    expect(page.url()).toContain('#/monitor/graphic');
    expect(await page.locator('.mode-toggle').count()).toBe(0);
    await page.evaluate(() => (location.hash = '#/edit/graphic'));
    await expect.poll(() => page.url()).toContain('#/monitor/graphic');
    expect(await page.getByRole('menuitem', { name: '파일(F)' }).count()).toBe(0);
    await page.close();
  });

  it('a pop-out signs in by itself with a one-use token; a window nobody opened does not', async () => {
    const context = await browser.newContext();
    const main = await context.newPage();
    await signIn(main, 'admin', 'mirt');
    // A bystander window of the same browser hears the handover on the cross-window channel.
    const bystander = await context.newPage();
    await bystander.goto(`${service.webUrl}/health`);
    await bystander.evaluate(() => {
      const w = window as unknown as { heard: unknown[] };
      w.heard = [];
      new BroadcastChannel('ombrel-events').onmessage = (m) => w.heard.push(m.data);
    });

    const opened = context.waitForEvent('page');
    await main.evaluate(() => (window as unknown as { ombrelOpenPopout: (id: string, path: string) => Promise<void> }).ombrelOpenPopout('main', ''));
    const popout = await opened;
    // A pop-out shows its view alone: no menu, no footer.
    await popout.locator('.app.popout [data-testid=page-canvas]').waitFor({ timeout: 10000 });
    expect(popout.url()).toContain('popout=true');
    const [mainToken, popToken] = await Promise.all([main, popout].map((p) => p.evaluate(() => sessionStorage.getItem('scada_session_token'))));
    expect(popToken).toMatch(/^om_/);
    expect(popToken).not.toBe(mainToken);
    expect(await popout.getByTestId('footer').count()).toBe(0);
    await popout.screenshot({ path: join(artefactDir(), 'popout-signed-in.png') });

    // The token that was handed over opens nothing a second time.
    const handovers = (await bystander.evaluate(() => (window as unknown as { heard: unknown[] }).heard)) as Array<{
      event: string;
      payload: { handover?: string; clientId?: string };
    }>;
    const given = handovers.find((h) => h.event === 'scada-session-handover')?.payload;
    expect(given?.handover).toMatch(/^oh_/);
    const again = await fetch(`${service.webUrl}/api/session/handover/redeem`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ handover: given?.handover, clientId: given?.clientId }),
    });
    expect(again.status).toBe(401);

    // A window that claims to be a pop-out but was opened by no one gets the sign-in screen and the reason.
    const stray = await context.newPage();
    await stray.goto(`${service.webUrl}/index.html?popout=true&pageId=main&handover=n_0_forged00#/monitor/graphic`);
    await stray.getByTestId('signin-notice').waitFor({ timeout: 10000 });
    expect(await stray.getByTestId('signin-notice').textContent()).toBe('자동 로그인에 실패했습니다. 다시 로그인해주세요.');
    expect(await stray.getByTestId('footer').count()).toBe(0);
    await context.close();
  });
});
