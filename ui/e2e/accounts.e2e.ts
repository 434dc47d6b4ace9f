// Accounts against a real server: users made in the account dialog (desktop
// form) sign in on the LAN web server with the rights given; every action
// the dialogs offer is refused by the server to a session without the right
// (a monitoring-only user's write among them), let through with it; the
// log dialog lists both sign-ins; a password change asks for the current
// password. Both themes photographed.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser, plantProject, signInOnLan } from './harness';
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

// What the dialogs offer, sent with a LAN session's own token: the server
// must refuse what the account's rights do not give, whatever the page
// hides. Refused bodies would be harmless if let through only by mistake.
const DIALOG_ACTIONS: Array<{ what: string; method: string; path: string; body?: unknown; right: 'monitoring' | 'control' | 'admin' }> = [
  { what: 'acknowledge an alarm', method: 'POST', path: '/api/alarms/ack', body: { id: 'no_such_alarm' }, right: 'monitoring' },
  { what: 'acknowledge all alarms', method: 'POST', path: '/api/alarms/ack-all', body: {}, right: 'monitoring' },
  { what: 'read the access log', method: 'GET', path: '/api/access-logs', right: 'monitoring' },
  { what: 'write a value', method: 'POST', path: '/api/control', body: { type: 'VD', id: 'VD_MODE', value: 1 }, right: 'control' },
  { what: 'save alarm rules', method: 'PUT', path: '/api/alarm-rules', body: [], right: 'admin' },
  { what: 'compact the database', method: 'POST', path: '/api/vacuum-db', body: {}, right: 'admin' },
  { what: 'save the operation settings', method: 'POST', path: '/api/configs', body: { autoRefreshTime: '01:00' }, right: 'admin' },
  { what: 'list the accounts', method: 'GET', path: '/api/users', right: 'admin' },
  { what: 'create an account', method: 'POST', path: '/api/users', body: { userId: 'intruder', password: 'x', permissions: { admin: true } }, right: 'admin' },
  { what: 'change an account', method: 'PUT', path: '/api/users/viewer1', body: { userId: 'viewer1', permissions: { monitoring: true, control: true, admin: true } }, right: 'admin' },
  { what: 'delete an account', method: 'DELETE', path: '/api/users/operator1', right: 'admin' },
];

/** Signs in on the LAN web server and sends every dialog action with the session's own token; the HTTP status of each. */
async function signInAndTry(userId: string, password: string, check?: (page: Page) => Promise<void>): Promise<Record<string, number>> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signInOnLan(page, service, userId, password);
  await check?.(page);
  const statuses = await page.evaluate(async (actions) => {
    const token = sessionStorage.getItem('scada_session_token') ?? '';
    const out: Record<string, number> = {};
    for (const a of actions) {
      const r = await fetch(a.path, {
        method: a.method,
        headers: { 'content-type': 'application/json', 'x-ombrel-token': token },
        ...(a.body === undefined ? {} : { body: JSON.stringify(a.body) }),
      });
      out[a.what] = r.status;
    }
    return out;
  }, DIALOG_ACTIONS);
  await context.close();
  return statuses;
}

const expectedFor = (rights: Array<'monitoring' | 'control' | 'admin'>) =>
  Object.fromEntries(DIALOG_ACTIONS.map((a) => [a.what, rights.includes(a.right) ? 200 : 403]));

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

    // The monitoring-only user's page offers no compaction either; the server's refusal above does not rest on it.
    const viewerPage = async (p: Page) => {
      // The offer follows the session's role, asked when the dialog opens.
      const roleAsked = p.waitForResponse((r) => r.url().endsWith('/api/heartbeat/session'));
      await p.getByTestId('database-manager-link').click();
      const db = p.getByTestId('database-manager');
      await db.getByText('VD_MODE').waitFor();
      await roleAsked;
      await p.waitForTimeout(500);
      expect(await db.getByRole('button', { name: '데이터베이스 최적화 (여유공간 확보)' }).count()).toBe(0);
      await p.keyboard.press('Escape');
    };
    expect(await signInAndTry('viewer1', 'view-pass-1', viewerPage)).toEqual(expectedFor(['monitoring']));
    expect(await signInAndTry('operator1', 'oper-pass-1')).toEqual(expectedFor(['monitoring', 'control']));
    // Nothing of the refused actions took effect.
    const users = (await service.get('/api/users')) as { users: Array<{ userId: string; permissions: Record<string, boolean> }> };
    expect(users.users.map((u) => u.userId).sort()).toEqual(['admin', 'operator1', 'viewer1']);
    expect(users.users.find((u) => u.userId === 'viewer1')?.permissions).toMatchObject({ control: false, admin: false });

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
