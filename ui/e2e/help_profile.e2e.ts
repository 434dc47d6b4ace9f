// The help, release notes, user profile, page import and the security
// dashboard's browser form against a real server: the help shows each
// section's screenshot (every picture loads), the release notes the running
// version and mark it seen; the profile shows the session's role and rights
// as the server gives them and the account's sign-ins, and leads to the
// password change; "페이지 열기" adds a page per readable file and names the
// refused ones; a LAN browser's dashboard says why it has no figures. Both
// themes photographed.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser, plantProject } from './harness';
import { openDesktop, openMenuItem, type HostLog } from './desktopHost';

let service: Service;
let browser: Browser;
let files: string;
const PROJECT = 'help_proj';
const TEMPLATE = join(__dirname, '..', 'public', 'templates', 'mechanic-page', '공조기.sgx');

beforeAll(async () => {
  service = new Service();
  await service.start();
  await plantProject(service, PROJECT, { pages: [{ id: 'page_main', name: '메인', components: [] }] });
  expect(await service.post('/api/users', { userId: 'watcher', password: 'watch-pass-1', permissions: { monitoring: true, control: false, admin: false } })).toMatchObject({ status: 'success' });
  files = join(service.home, 'files');
  mkdirSync(files, { recursive: true });
  writeFileSync(join(files, 'notes.txt'), 'not a page');
  writeFileSync(join(files, 'broken.sgx'), '{"components": [');
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

const shot = (page: Page, name: string) => page.screenshot({ path: join(artefactDir(), name) });

/** Signs in on the LAN web server as `userId`. */
async function lanPage(userId: string, password: string, theme: 'dark' | 'light'): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.addInitScript((th) => localStorage.setItem('scada_theme', th), theme);
  await page.goto(`${service.webUrl}/index.html`);
  await page.locator('input[name=userId]').fill(userId);
  await page.locator('input[name=password]').fill(password);
  await page.getByRole('button', { name: '로그인' }).click();
  await page.getByTestId('footer').waitFor({ timeout: 15000 });
  return page;
}

async function openProfile(page: Page) {
  await page.locator('[data-command=user_profile]').click();
  const profile = page.getByTestId('user-profile');
  await expect.poll(() => profile.getByTestId('profile-role').textContent()).not.toBe('…');
  await expect.poll(() => profile.getByTestId('profile-latest').textContent()).not.toBe('…');
  return profile;
}

const granted = (profile: ReturnType<Page['getByTestId']>) =>
  profile.locator('li[data-right]').evaluateAll((els) => els.map((e) => `${e.getAttribute('data-right')}=${e.getAttribute('data-granted')}`));

describe('help, release notes, profile and page import', () => {
  it('work in the desktop form and a LAN browser (dark)', async () => {
    // Two sign-ins of the administrator: the profile shows this one and the one before.
    await (await openDesktop(browser, service, PROJECT, { theme: 'dark' })).close();
    const log: HostLog = { calls: [] };
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark', log });

    const profile = await openProfile(page);
    expect(await profile.getByTestId('profile-user').textContent()).toContain('admin');
    expect(await profile.getByTestId('profile-role').textContent()).toBe('관리자');
    expect(await granted(profile)).toEqual(['monitoring=true', 'control=true', 'admin=true']);
    await expect.poll(() => profile.getByTestId('profile-previous').textContent()).not.toBe('기록 없음');
    await shot(page, 'profile-dark.png');
    await profile.getByRole('button', { name: '비밀번호 변경...' }).click();
    await page.getByTestId('password-dialog').waitFor();
    expect(await page.getByTestId('password-dialog').textContent()).toContain('admin 계정의 비밀번호를 변경합니다.');
    await page.keyboard.press('Escape');

    // The help: every section's picture loads.
    await openMenuItem(page, /^도움말\(H\)$/, 'help_view');
    const help = page.getByTestId('help');
    await help.waitFor();
    const sections = await help.locator('.help-toc button').evaluateAll((els) => els.map((e) => e.getAttribute('data-section') ?? ''));
    expect(sections).toEqual(['overview', 'comm', 'page', 'component', 'alarm', 'trend', 'keys', 'security']);
    const pictures: string[] = [];
    for (const s of sections) {
      await help.locator(`.help-toc button[data-section=${s}]`).click();
      await help.locator(`article[data-section=${s}]`).waitFor();
      const img = help.locator('.help-shot img');
      if ((await img.count()) === 0) continue;
      await expect.poll(() => img.evaluate((i: HTMLImageElement) => i.complete && i.naturalWidth)).toBeGreaterThan(1000);
      pictures.push(decodeURIComponent((await img.getAttribute('src')) ?? '').replace(/^.*\//, '').replace(/-[A-Za-z0-9_-]{8}\.png$/, ''));
    }
    expect(pictures).toEqual(['02_dashboard', '03_comm_settings', '새감시페이지생성', '컴포넌트설정', '알람설정', '06_trend']);
    await help.locator('.help-toc button[data-section=component]').click();
    await shot(page, 'help-dark.png');
    await help.locator('.help-shot').click();
    await page.getByTestId('help-enlarged').waitFor();
    // Escape shrinks the picture first, then closes the help.
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByTestId('help-enlarged').count()).toBe(0);
    expect(await help.count()).toBe(1);
    await page.keyboard.press('Escape');
    await expect.poll(() => help.count()).toBe(0);

    await openMenuItem(page, /^도움말\(H\)$/, 'help_release_notes');
    const notes = page.getByTestId('release-notes');
    await notes.waitFor();
    expect(await notes.locator('h2').textContent()).toMatch(/^현재 버전 v\d+\.\d+\.\d+$/);
    expect(await page.evaluate(() => localStorage.getItem('ombrel_last_seen_release_notes'))).toBe((await notes.locator('h2').textContent())!.replace('현재 버전 v', ''));
    await shot(page, 'release-notes-dark.png');
    await page.keyboard.press('Escape');

    // 페이지 열기: a page from the readable file; the others named with their reason.
    log.openFiles = [TEMPLATE, join(files, 'notes.txt'), join(files, 'broken.sgx')];
    await openMenuItem(page, /^파일\(F\)$/, 'file_open');
    const dialog = page.getByTestId('page-import');
    await dialog.getByRole('button', { name: '파일 선택...' }).click();
    const errors = dialog.locator('.page-import-errors li');
    await expect.poll(() => errors.count()).toBe(2);
    expect(await errors.nth(0).textContent()).toBe('템플릿 파일(.sgx)만 가져올 수 있습니다: notes.txt');
    expect(await errors.nth(1).textContent()).toMatch(/^템플릿 파일 파싱 실패: /);
    await expect.poll(() => page.getByTestId('active-page').textContent()).toBe('공조기');
    await shot(page, 'page-import-dark.png');
    // The good file alone: the dialog closes once every file became a page.
    log.openFiles = [TEMPLATE];
    await dialog.getByRole('button', { name: '파일 선택...' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    const names = await page.getByTestId('page-list').locator('button').allTextContents();
    expect(names.filter((n) => n.includes('공조기'))).toHaveLength(2);
    await page.close();

    // A LAN browser: a monitoring user's rights, and the dashboard says why it has no figures.
    const lan = await lanPage('watcher', 'watch-pass-1', 'dark');
    const own = await openProfile(lan);
    expect(await own.getByTestId('profile-role').textContent()).toBe('모니터링');
    expect(await granted(own)).toEqual(['monitoring=true', 'control=false', 'admin=false']);
    expect(await own.getByTestId('profile-previous').textContent()).toBe('기록 없음');
    await lan.keyboard.press('Escape');
    await openMenuItem(lan, /^시스템\(S\)$/, 'tools_security_dashboard');
    const dash = lan.getByTestId('security-dashboard');
    expect(await dash.getByTestId('sec-unavailable').textContent()).toContain('전용 앱(Ombrel)에서만 볼 수 있습니다');
    expect(await dash.getByTestId('sec-cpu').locator('strong').textContent()).toBe('—');
    await shot(lan, 'security-dashboard-lan-dark.png');
    await lan.close();
  });

  it('shows the dialogs in the light theme', async () => {
    const log: HostLog = { calls: [] };
    const page = await openDesktop(browser, service, PROJECT, { theme: 'light', log });
    await openProfile(page);
    await shot(page, 'profile-light.png');
    await page.keyboard.press('Escape');
    await openMenuItem(page, /^도움말\(H\)$/, 'help_view');
    await page.getByTestId('help').locator('.help-toc button[data-section=keys]').click();
    await shot(page, 'help-keys-light.png');
    await page.getByTestId('help').locator('.help-toc button[data-section=overview]').click();
    await expect.poll(() => page.locator('.help-shot img').evaluate((i: HTMLImageElement) => i.naturalWidth)).toBeGreaterThan(0);
    await shot(page, 'help-light.png');
    await page.keyboard.press('Escape');
    await openMenuItem(page, /^도움말\(H\)$/, 'help_release_notes');
    await page.getByTestId('release-notes').waitFor();
    await shot(page, 'release-notes-light.png');
    await page.keyboard.press('Escape');
    log.openFiles = [join(files, 'notes.txt')];
    await openMenuItem(page, /^파일\(F\)$/, 'file_open');
    await page.getByTestId('page-import').getByRole('button', { name: '파일 선택...' }).click();
    await page.getByTestId('page-import').locator('.page-import-errors li').waitFor();
    await shot(page, 'page-import-light.png');
    await page.close();
    const lan = await lanPage('watcher', 'watch-pass-1', 'light');
    await openMenuItem(lan, /^시스템\(S\)$/, 'tools_security_dashboard');
    await lan.getByTestId('sec-unavailable').waitFor();
    await shot(lan, 'security-dashboard-lan-light.png');
    await lan.close();
  });
});
