// Accounts against a real server: users made in the account dialog (desktop
// form) sign in on the LAN web server with the rights given; a
// monitoring-only user's write is refused by the server, a control user's
// goes through; the log dialog lists both sign-ins; a password change asks
// for the current password. Both themes photographed.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser, plantProject } from './harness';
import { openDesktop, openMenuItem } from './desktopHost';

let service: Service;
let browser: Browser;
const PROJECT = 'acc_proj';

beforeAll(async () => {
  service = new Service();
  await service.start();
  await plantProject(service, PROJECT, { pages: [{ id: 'page_main', name: '메인', components: [] }], tags: [{ key: 'VD_MODE', name: '운전 모드', type: 'VD', value: '0' }] });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function createAccount(page: Page, userId: string, password: string, control: boolean): Promise<void> {
  const dialog = page.getByTestId('account-dialog');
  await dialog.getByRole('button', { name: '새 계정' }).click();
  await dialog.locator('input[name=userId]').fill(userId);
  await dialog.locator('input[name=password]').fill(password);
  await dialog.locator('input[name=confirm]').fill(password);
  if (control) await dialog.locator('input[name=perm-control]').check();
  await dialog.getByRole('button', { name: '저장', exact: true }).click();
  await dialog.locator(`li[data-user="${userId}"]`).waitFor();
}

/** Signs in on the LAN web server and tries one write with the session's own token; the HTTP status. */
async function signInAndWrite(userId: string, password: string): Promise<{ signedIn: boolean; status: number }> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${service.webUrl}/index.html`);
  await page.locator('input[name=userId]').fill(userId);
  await page.locator('input[name=password]').fill(password);
  await page.getByRole('button', { name: '로그인' }).click();
  await page.getByTestId('footer').waitFor({ timeout: 15000 });
  const status = await page.evaluate(async () => {
    const token = sessionStorage.getItem('scada_session_token') ?? '';
    const r = await fetch('/api/control', { method: 'POST', headers: { 'content-type': 'application/json', 'x-ombrel-token': token }, body: JSON.stringify({ type: 'VD', id: 'VD_MODE', value: 1 }) });
    return r.status;
  });
  await context.close();
  return { signedIn: true, status };
}

describe('accounts', () => {
  it('users made in the account dialog sign in on the LAN with their rights, and the log lists the sign-ins', async () => {
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark' });
    await openMenuItem(page, /^도구\(T\)$/, 'tools_account');
    const dialog = page.getByTestId('account-dialog');
    // The signed-in administrator's own account comes chosen.
    await expect.poll(() => dialog.locator('input[name=userId]').inputValue()).toBe('admin');
    expect(await dialog.locator('input[name=userId]').isDisabled()).toBe(true);
    // A mismatched confirmation is refused before anything is sent.
    await dialog.getByRole('button', { name: '새 계정' }).click();
    await dialog.locator('input[name=userId]').fill('viewer1');
    await dialog.locator('input[name=password]').fill('pw-one');
    await dialog.locator('input[name=confirm]').fill('pw-two');
    await dialog.getByRole('button', { name: '저장', exact: true }).click();
    expect(await dialog.getByRole('alert').textContent()).toBe('비밀번호가 일치하지 않습니다.');
    await createAccount(page, 'viewer1', 'view-pass-1', false);
    await createAccount(page, 'operator1', 'oper-pass-1', true);
    await page.screenshot({ path: join(artefactDir(), 'accounts-dark.png') });

    // The built-in administrator cannot be deleted.
    await dialog.locator('li[data-user="admin"]').click();
    await dialog.getByRole('button', { name: '계정 삭제' }).click();
    expect(await dialog.getByRole('alert').textContent()).toBe('최고 관리자(admin) 계정은 삭제할 수 없습니다.');

    // A wrong current password changes nothing and shows the server's refusal.
    await dialog.locator('li[data-user="viewer1"]').click();
    await dialog.locator('summary', { hasText: '비밀번호 변경' }).click();
    await dialog.locator('input[name=current]').fill('wrong');
    await dialog.locator('input[name=next]').fill('new-pass-9');
    await dialog.locator('input[name=again]').fill('new-pass-9');
    await dialog.getByRole('button', { name: '저장', exact: true }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe('현재 비밀번호가 일치하지 않습니다.');

    expect(await signInAndWrite('viewer1', 'view-pass-1')).toEqual({ signedIn: true, status: 403 });
    expect(await signInAndWrite('operator1', 'oper-pass-1')).toEqual({ signedIn: true, status: 200 });

    await page.keyboard.press('Escape');
    await openMenuItem(page, /^도구\(T\)$/, 'tools_access_log');
    const log = page.getByTestId('access-log');
    await log.locator('tr[data-log-user="viewer1"][data-log-action="LOGIN"]').waitFor();
    await log.locator('tr[data-log-user="operator1"][data-log-action="LOGIN"]').waitFor();
    await log.locator('input[type=search]').fill('operator1');
    expect(await log.locator('tbody tr').count()).toBe(1);
    await log.locator('input[type=search]').fill('');
    await page.screenshot({ path: join(artefactDir(), 'access-log-dark.png') });
    await log.getByRole('tab', { name: '제어 명령 기록' }).click();
    await log.getByText('VD_MODE').first().waitFor();
    await page.screenshot({ path: join(artefactDir(), 'control-log-dark.png') });
    await page.keyboard.press('Escape');
    await openMenuItem(page, /^시스템\(S\)$/, 'tools_security_dashboard');
    await page.getByTestId('security-dashboard').getByText('VD_MODE').first().waitFor();
    await page.screenshot({ path: join(artefactDir(), 'security-dashboard-dark.png') });
    await page.close();
  });

  it('shows the dialogs in the light theme', async () => {
    const page = await openDesktop(browser, service, PROJECT, { theme: 'light' });
    await openMenuItem(page, /^도구\(T\)$/, 'tools_account');
    await page.getByTestId('account-dialog').locator('li[data-user="operator1"]').click();
    await page.screenshot({ path: join(artefactDir(), 'accounts-light.png') });
    await page.keyboard.press('Escape');
    await openMenuItem(page, /^도구\(T\)$/, 'tools_access_log');
    await page.getByTestId('access-log').locator('tbody tr').first().waitFor();
    await page.screenshot({ path: join(artefactDir(), 'access-log-light.png') });
    await page.keyboard.press('Escape');
    await openMenuItem(page, /^시스템\(S\)$/, 'tools_security_dashboard');
    await page.getByTestId('security-dashboard').waitFor();
    await page.screenshot({ path: join(artefactDir(), 'security-dashboard-light.png') });
    await page.close();
  });
});
