// The menu bar against a real server: every item of every menu, in edit mode
// and in monitoring, does something a user sees (a dialog, a toast, a route,
// a desktop call); the edit, zoom, font, theme, update, earlier-version,
// backup and about commands do what they say; both themes are photographed.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';
import { installDesktopHost, type HostLog } from './desktopHost';

let service: Service;
let browser: Browser;
let projectsDir: string;
const PROJECT = 'menu_proj';
const shots = join(artefactDir(), 'menu');

// Desktop answers this test needs beyond the stand-in host's: an update is
// out, the program is 1.2.1, a backup is written, remote support fails.
const ANSWERS: Record<string, { value?: unknown; error?: string }> = {
  check_for_update: { value: { hasUpdate: true, currentVersion: '1.2.1', latestVersion: '1.3.0' } },
  get_app_version: { value: '1.2.1' },
  backup_project: { value: '/backups/menu_proj_backup.zip' },
  download_update: { value: { success: true } },
  launch_remote_support: { error: 'Remote support is not available on this platform' },
};

// Commands the application calls by itself, whatever the menu does.
const BACKGROUND = new Set([
  'get_alarm_history_logs',
  'update_window_mode',
  'window_ping',
  'get_window_prefs',
  'set_window_prefs',
  'read_project_file',
  'write_project_file',
  'get_projects_list',
  'ensure_communication_server',
  'get_user_settings',
  'set_lang',
]);

beforeAll(async () => {
  service = new Service();
  await service.start();
  projectsDir = join(service.home, 'Documents', 'Ombrel', 'projects');
  mkdirSync(join(projectsDir, PROJECT), { recursive: true });
  mkdirSync(shots, { recursive: true });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

/** Wraps the host the stand-in installs (whenever it is installed) so that some commands answer as above; every call is still logged. */
async function answerSome(page: Page): Promise<void> {
  await page.addInitScript((answers: typeof ANSWERS) => {
    const w = window as unknown as Record<string, unknown>;
    type Host = { invoke: (c: string, a: unknown) => Promise<unknown>; emit: unknown };
    const wrap = (h: Host): Host => ({
      ...h,
      invoke: (cmd, args) =>
        h.invoke(cmd, args).then((v) => {
          const a = answers[cmd];
          if (!a) return v;
          return a.error ? Promise.reject(new Error(a.error)) : a.value;
        }),
    });
    let host = w.__ombrelHost ? wrap(w.__ombrelHost as Host) : undefined;
    Object.defineProperty(window, '__ombrelHost', {
      configurable: true,
      get: () => host,
      set: (h: Host) => (host = wrap(h)),
    });
    // Every toast asked for, for the checks below.
    const toasts: string[] = [];
    w.__toastLog = toasts;
    window.addEventListener('show-toast', (e) => toasts.push(String((e as CustomEvent).detail?.message ?? '')));
  }, ANSWERS);
}

async function signIn(page: Page): Promise<void> {
  await page.goto(`${service.webUrl}/index.html`);
  await page.locator('select[name=project]').selectOption({ label: PROJECT });
  await page.locator('input[name=password]').fill('mirt');
  await page.getByRole('button', { name: '로그인' }).click();
  await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
}

async function desktopPage(context?: BrowserContext): Promise<{ page: Page; log: HostLog }> {
  const page = await (context ?? browser).newPage({ viewport: { width: 1400, height: 860 } });
  const log: HostLog = { calls: [] };
  await installDesktopHost(page, service.core, projectsDir, log);
  await answerSome(page);
  await signIn(page);
  return { page, log };
}

const menuButton = (page: Page, caption: string) => page.locator('.menubar > .menu > button', { hasText: caption }).filter({ hasText: new RegExp(`^${caption.replace(/[()]/g, '\\$&')}$`) });

async function openMenu(page: Page, caption: string): Promise<void> {
  if ((await menuButton(page, caption).getAttribute('aria-expanded')) !== 'true') await menuButton(page, caption).click();
  await page.locator('.menu-items').waitFor();
}

async function clickItem(page: Page, menu: string, id: string): Promise<void> {
  await openMenu(page, menu);
  await page.locator(`.menu-items [data-command="${id}"]`).click();
}

const toastLog = (page: Page) => page.evaluate(() => [...((window as unknown as { __toastLog: string[] }).__toastLog ?? [])]);
const dialogTitles = (page: Page) => page.locator('[role=dialog]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label') ?? ''));

/** Waits for an open dialog whose code has arrived. */
async function dialogReady(page: Page): Promise<void> {
  await page.getByRole('dialog').first().waitFor();
  await page.locator('[role=dialog] .view-loading').waitFor({ state: 'detached' });
}

async function closeDialogs(page: Page): Promise<void> {
  for (let i = 0; i < 5 && (await page.locator('[role=dialog]').count()) > 0; i++) {
    await page.keyboard.press('Escape');
    await page.waitForTimeout(50);
  }
  await page.evaluate(() => window.dispatchEvent(new Event('clear-toasts')));
}

interface Effect {
  dialogs: string[];
  toasts: string[];
  hash: string | null;
  calls: string[];
}

/** Clicks one item and waits for what it did. */
async function effectOf(page: Page, log: HostLog, menu: string, id: string): Promise<Effect> {
  const hash = await page.evaluate(() => location.hash);
  const toastsBefore = (await toastLog(page)).length;
  const callsBefore = log.calls.length;
  await clickItem(page, menu, id);
  const end = Date.now() + 2500;
  let e: Effect = { dialogs: [], toasts: [], hash: null, calls: [] };
  while (Date.now() < end) {
    const now = await page.evaluate(() => location.hash);
    e = {
      dialogs: await dialogTitles(page),
      toasts: (await toastLog(page)).slice(toastsBefore),
      hash: now !== hash ? now : null,
      calls: log.calls.slice(callsBefore).map((c) => c.cmd).filter((c) => !BACKGROUND.has(c)),
    };
    if (e.dialogs.length || e.toasts.length || e.hash || e.calls.length) {
      await page.waitForTimeout(150);
      e.dialogs = await dialogTitles(page);
      e.toasts = (await toastLog(page)).slice(toastsBefore);
      e.calls = log.calls.slice(callsBefore).map((c) => c.cmd).filter((c) => !BACKGROUND.has(c));
      break;
    }
    await page.waitForTimeout(50);
  }
  await closeDialogs(page);
  if (e.hash) await page.evaluate((h) => (location.hash = h), hash);
  return e;
}

const nothing = (e: Effect) => !e.dialogs.length && !e.toasts.length && !e.hash && !e.calls.length;

/** Every item of every menu, except those checked on their own: signing out, opening a recent project (a reload), putting the update off, and the empty recent list's caption. */
async function clickEverything(page: Page, log: HostLog): Promise<Map<string, Effect>> {
  const out = new Map<string, Effect>();
  const captions = await page.locator('.menubar > .menu > button').allTextContents();
  for (const caption of captions) {
    await openMenu(page, caption);
    const ids = await page.locator('.menu-items [data-command]').evaluateAll((els) => els.map((e) => e.getAttribute('data-command') ?? ''));
    await page.keyboard.press('Escape');
    await page.mouse.click(700, 800);
    for (const id of ids) {
      if (id === 'file_logout' || id === 'file_recent_none' || id === 'dismiss_update' || id.startsWith('file_recent_project:')) continue;
      out.set(id, await effectOf(page, log, caption, id));
    }
  }
  return out;
}

/** The start of the desktop program's main window finds the update and offers it; "나중에" closes the offer. */
async function passStartUpdate(page: Page): Promise<void> {
  const dialog = page.getByTestId('update-dialog');
  await dialog.waitFor();
  await page.getByRole('button', { name: '나중에' }).click();
  await dialog.waitFor({ state: 'detached' });
}

describe('menu bar', () => {
  it('in edit mode and in monitoring every item does what it says or opens its view', async () => {
    const { page, log } = await desktopPage();
    expect(page.url()).toContain('#/edit/graphic');
    expect(await page.getByRole('dialog').getAttribute('aria-label')).toBe('새로운 업데이트 가능');
    await expect.poll(() => page.getByTestId('update-dialog').textContent()).toContain('현재 버전: v1.2.1');
    expect(await page.getByTestId('update-dialog').textContent()).toContain('최신 버전: v1.3.0');
    await passStartUpdate(page);
    const dialogOf = (m: Map<string, Effect>, id: string) => m.get(id)?.dialogs[0];
    const toastsOf = (m: Map<string, Effect>, id: string) => m.get(id)?.toasts ?? [];
    const callsOf = (m: Map<string, Effect>, id: string) => m.get(id)?.calls ?? [];

    // A recent project becomes the window's project: monitoring, reloaded.
    await clickItem(page, '파일(F)', `file_recent_project:local_${PROJECT}`);
    await page.waitForURL(/#\/monitor\/graphic/);
    await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
    await passStartUpdate(page);

    // Monitoring: the viewing menus.
    const monitor = await clickEverything(page, log);
    expect([...monitor].filter(([, e]) => nothing(e)).map(([id]) => id)).toEqual([]);
    expect([...monitor.keys()]).toEqual(expect.arrayContaining(['tools_tag', 'tools_network_status', 'alarm_settings', 'tools_system_settings', 'help_downgrade', 'file_exit', 'update_info']));
    expect(dialogOf(monitor, 'tools_network_status')).toBe('네트워크 상태');
    expect(dialogOf(monitor, 'help_about')).toBe('정보');
    expect(monitor.get('tools_peak')?.hash).toBe('#/monitor/peak');

    // The footer's link opens the network status entry.
    await page.getByTestId('network-status-link').click();
    expect(await dialogTitles(page)).toEqual(['네트워크 상태']);
    await closeDialogs(page);

    // Edit mode: the editing menus. A view not built yet still opens its panel.
    await page.getByRole('button', { name: '편집 모드' }).click();
    await page.getByRole('button', { name: '편집모드 열기' }).click();
    await page.waitForURL(/#\/edit\/graphic/);
    const edit = await clickEverything(page, log);
    expect([...edit].filter(([, e]) => nothing(e)).map(([id]) => id)).toEqual([]);
    expect(dialogOf(edit, 'file_new_page')).toBe('화면 추가');
    expect(dialogOf(edit, 'file_close')).toBe('닫기');
    expect(toastsOf(edit, 'file_close_all')).toEqual(['닫을 페이지가 없습니다.']);
    expect(dialogOf(edit, 'file_exit')).toBe('프로그램 종료');
    expect(toastsOf(edit, 'file_save')).toEqual(['프로젝트가 저장되었습니다.']);
    expect(callsOf(edit, `file_open_new_window:local_${PROJECT}`)).toEqual(['open_new_project_window']);
    expect(toastsOf(edit, 'edit_undo')).toEqual(['실행 취소할 작업이 없습니다.']);
    for (const id of ['edit_cut', 'edit_copy', 'edit_delete']) expect(toastsOf(edit, id)).toEqual(['선택된 컴포넌트가 없습니다.']);
    expect(toastsOf(edit, 'edit_paste')).toEqual(['붙여넣을 컴포넌트가 없습니다.']);
    expect(toastsOf(edit, 'view_zoom_in')).toEqual(['화면 배율: 110%']);
    expect(toastsOf(edit, 'view_zoom_out')).toEqual(['화면 배율: 100%']);
    expect(toastsOf(edit, 'view_reset')).toEqual(['화면 배율: 100%']);
    expect(dialogOf(edit, 'view_font')).toBe('폰트 설정');
    expect(dialogOf(edit, 'tools_system_settings')).toBe('시스템 설정');
    expect(dialogOf(edit, 'help_backup')).toBe('프로젝트 백업');
    expect(dialogOf(edit, 'help_about')).toBe('정보');
    expect(dialogOf(edit, 'help_check_update')).toBe('새로운 업데이트 가능');
    expect(callsOf(edit, 'help_check_update')).toContain('check_for_update');
    expect(dialogOf(edit, 'help_downgrade')).toBe('이전 버전 복원');
    expect(callsOf(edit, 'help_downgrade')).toContain('get_app_version');
    expect(dialogOf(edit, 'update_info')).toBe('새로운 업데이트 가능');
    expect(callsOf(edit, 'do_update')).toContain('download_update');
    expect(toastsOf(edit, 'do_update')).toEqual(['브라우저에서 업데이트 파일 다운로드가 시작됩니다. 다운로드 후 수동 설치해주세요.']);
    expect(toastsOf(edit, 'help_remote_support')).toEqual([
      '원격지원 프로그램을 준비 중입니다. 잠시만 기다려주세요...',
      '원격지원 프로그램 실행 실패: Remote support is not available on this platform',
    ]);
    expect(callsOf(edit, 'toggle_devtools')).toEqual(['toggle_devtools']);
    expect(edit.get('tools_exhibit')?.hash).toBe('#/edit/exhibit');
    expect(dialogOf(edit, 'tools_tag')).toBe('태그 관리');
    expect(toastsOf(edit, 'tools_toolbox')).toEqual(['그래픽 라이브러리를 숨겼습니다.']);
    expect(dialogOf(edit, 'tools_insert_image')).toBe('이미지 삽입');

    // Signing out is the last item: it returns to the sign-in screen.
    await clickItem(page, '파일(F)', 'file_logout');
    await page.getByRole('button', { name: '로그인' }).waitFor();
    await page.close();
  }, 180_000);

  it('the edit menu and the keys cut, copy, paste, delete and undo the canvas selection', async () => {
    const { page } = await desktopPage();
    await passStartUpdate(page);
    // Place two components from the palette by clicking an item and then the canvas.
    const palette = page.locator('.palette-items button').first();
    const canvas = page.getByTestId('page-canvas');
    const box = (await canvas.boundingBox())!;
    for (const dx of [0.2, 0.5]) {
      await palette.click();
      await page.mouse.click(box.x + box.width * dx, box.y + box.height * 0.4);
    }
    const labelsOnCanvas = async () => {
      await clickItem(page, '파일(F)', 'file_save');
      await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
      await page.evaluate(() => window.dispatchEvent(new Event('clear-toasts')));
      const { readFileSync } = await import('node:fs');
      const proj = JSON.parse(readFileSync(join(projectsDir, PROJECT, `${PROJECT}.proj`), 'utf8')) as { pages: Array<{ components: Array<{ label?: string }> }> };
      return proj.pages[0].components.map((c) => c.label);
    };
    const before = await labelsOnCanvas();
    expect(before.length).toBe(2);
    const [, second] = before;

    // The last placed component is selected: copy and paste from the menu.
    await clickItem(page, '편집(E)', 'edit_copy');
    await clickItem(page, '편집(E)', 'edit_paste');
    const afterPaste = await labelsOnCanvas();
    expect(afterPaste.length).toBe(3);
    expect(afterPaste.slice(0, 2)).toEqual(before);

    // The pasted copy is selected: cut it from the menu, then paste it back with Ctrl+V.
    await clickItem(page, '편집(E)', 'edit_cut');
    expect(await labelsOnCanvas()).toEqual(before);
    await page.getByTestId('page-canvas').hover();
    await page.keyboard.press('Control+v');
    expect((await labelsOnCanvas()).length).toBe(3);

    // Delete from the menu; undo from the menu and with Ctrl+Z step back the same way.
    await clickItem(page, '편집(E)', 'edit_delete');
    expect(await labelsOnCanvas()).toEqual(before);
    await clickItem(page, '편집(E)', 'edit_undo');
    expect((await labelsOnCanvas()).length).toBe(3);
    await page.keyboard.press('Control+z');
    expect(await labelsOnCanvas()).toEqual(before);
    await page.keyboard.press('Control+Shift+z');
    expect((await labelsOnCanvas()).length).toBe(3);
    expect(second).toBeTruthy();

    // Zoom with the keys: 100 % to 200 % in steps of 10.
    const zoom = () => page.getByTestId('zoom-box').getAttribute('data-zoom');
    await page.keyboard.press('Control+=');
    expect(await zoom()).toBe('110');
    for (let i = 0; i < 12; i++) await page.keyboard.press('Control+=');
    expect(await zoom()).toBe('200');
    const wide = (await page.getByTestId('page-canvas').boundingBox())!.width;
    expect(wide).toBeGreaterThan(box.width * 1.8);
    await page.screenshot({ path: join(shots, 'editor-zoom-200.png') });
    await page.keyboard.press('Control+-');
    expect(await zoom()).toBe('190');
    await clickItem(page, '보기(V)', 'view_reset');
    expect(await zoom()).toBe('100');
    await page.close();
  });

  it('theme and font: chosen in their dialogs, kept, applied at start and followed by the other windows', async () => {
    const context = await browser.newContext({ viewport: { width: 1400, height: 860 } });
    const { page } = await desktopPage(context);
    await passStartUpdate(page);
    const theme = (p: Page) => p.evaluate(() => document.documentElement.getAttribute('data-theme'));
    expect(await theme(page)).toBe('dark');
    const other = await context.newPage();
    await other.goto(`${service.webUrl}/index.html`);
    expect(await theme(other)).toBe('dark');

    // Each dialog's code loads on first use: the pictures wait for it.
    const shoot = async (name: string) => {
      await other.screenshot({ path: join(shots, `${name}-signin.png`) });
      await clickItem(page, '시스템(S)', 'tools_system_settings');
      await dialogReady(page);
      await page.screenshot({ path: join(shots, `${name}-system-settings.png`) });
      await closeDialogs(page);
      await openMenu(page, '파일(F)');
      await page.screenshot({ path: join(shots, `${name}-menu.png`) });
      // Closed by a click on the bar's empty stretch, where nothing opens.
      await page.mouse.click(1000, 20);
      await page.locator('.menu-items').waitFor({ state: 'detached' });
      await clickItem(page, '업데이트', 'update_info');
      await dialogReady(page);
      await page.screenshot({ path: join(shots, `${name}-update.png`) });
      await closeDialogs(page);
      await clickItem(page, '도움말(H)', 'help_about');
      await dialogReady(page);
      await page.screenshot({ path: join(shots, `${name}-about.png`) });
      await closeDialogs(page);
      await clickItem(page, '보기(V)', 'view_font');
      await dialogReady(page);
      await page.screenshot({ path: join(shots, `${name}-font.png`) });
      await closeDialogs(page);
      // Earlier tests may have left pages: the question is answered no.
      await clickItem(page, '파일(F)', 'file_close_all');
      await page.getByRole('dialog').or(page.getByText('닫을 페이지가 없습니다.')).first().waitFor();
      await closeDialogs(page);
      await clickItem(page, '파일(F)', 'file_save');
      await page.evaluate(() => window.dispatchEvent(new CustomEvent('show-toast', { detail: { type: 'error', message: '경보 예시: 펌프 과부하', label: '위험 경보', duration: 0 } })));
      await page.screenshot({ path: join(shots, `${name}-toasts-footer.png`) });
      await page.evaluate(() => window.dispatchEvent(new Event('clear-toasts')));
      await page.getByRole('button', { name: '감시 모드' }).click();
      await page.waitForURL(/#\/monitor\/graphic/);
      await page.screenshot({ path: join(shots, `${name}-monitoring.png`) });
      await page.getByRole('button', { name: '편집 모드' }).click();
      await page.getByRole('button', { name: '편집모드 열기' }).click();
      await page.waitForURL(/#\/edit\/graphic/);
    };
    await shoot('dark');

    await clickItem(page, '시스템(S)', 'tools_system_settings');
    await page.getByLabel('라이트').check();
    expect(await theme(page)).toBe('light');
    expect(await page.evaluate(() => localStorage.getItem('scada_theme'))).toBe('light');
    await expect.poll(() => theme(other)).toBe('light');
    await closeDialogs(page);
    await shoot('light');

    // The font applies to the whole interface at once and in the other window.
    await clickItem(page, '보기(V)', 'view_font');
    await page.getByLabel('Noto Sans CJK KR').check();
    const font = (p: Page) => p.evaluate(() => getComputedStyle(document.body).fontFamily);
    expect(await font(page)).toContain('Noto Sans CJK KR');
    expect(await page.evaluate(() => localStorage.getItem('scada_font'))).toBe('Noto Sans CJK KR');
    await expect.poll(() => font(other)).toContain('Noto Sans CJK KR');
    await closeDialogs(page);

    // Both are applied at start.
    await page.reload();
    await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
    await passStartUpdate(page);
    expect(await theme(page)).toBe('light');
    expect(await font(page)).toContain('Noto Sans CJK KR');

    await clickItem(page, '보기(V)', 'view_font');
    await page.getByLabel('시스템 기본').check();
    expect(await page.evaluate(() => localStorage.getItem('scada_font'))).toBeNull();
    await closeDialogs(page);
    await clickItem(page, '시스템(S)', 'tools_system_settings');
    await page.getByLabel('다크').check();
    await expect.poll(() => theme(other)).toBe('dark');
    await context.close();
  }, 180_000);

  it('update, earlier version, backup and about in the desktop form', async () => {
    const { page, log } = await desktopPage();
    await passStartUpdate(page);
    const calls = (cmd: string) => log.calls.filter((c) => c.cmd === cmd);

    // The update dialog follows the download events of the desktop program.
    await clickItem(page, '업데이트', 'update_info');
    const dialog = page.getByTestId('update-dialog');
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('update-progress', { detail: '42' })));
    expect(await dialog.getAttribute('data-phase')).toBe('downloading');
    expect(await page.getByRole('dialog').getAttribute('aria-label')).toBe('업데이트 다운로드 중...');
    expect(await page.getByTestId('update-percent').textContent()).toBe('42%');
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('update-downloaded', { detail: 'true' })));
    expect(await page.getByRole('dialog').getAttribute('aria-label')).toBe('설치 진행 중...');
    expect(await dialog.textContent()).toContain('Ombrel가 종료된 뒤 업데이트가 적용됩니다.');
    await closeDialogs(page);

    // A download started from the menu opens the dialog with its progress.
    await clickItem(page, '업데이트', 'do_update');
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('update-progress', { detail: 7 })));
    expect(await page.getByTestId('update-percent').textContent()).toBe('7%');
    await closeDialogs(page);

    // "지금 업데이트" leaves the sign-in record for the restart and downloads.
    await clickItem(page, '업데이트', 'update_info');
    await page.getByRole('button', { name: '지금 업데이트' }).click();
    await expect.poll(() => dialog.getAttribute('data-phase')).toBe('downloaded');
    expect(calls('download_update').length).toBeGreaterThan(0);
    const auto = JSON.parse((await page.evaluate(() => localStorage.getItem('scada_update_autologin'))) ?? 'null') as { user: string; expires: number };
    expect(auto.user).toBe('admin');
    expect(auto.expires).toBeGreaterThan(Date.now());
    await page.getByRole('button', { name: '지금 재시작' }).click();
    await expect.poll(() => calls('install_update').length).toBe(1);
    await closeDialogs(page);

    // "이 버전 건너뛰기" keeps the start check from offering it again; a manual check still does.
    await clickItem(page, '업데이트', 'update_info');
    await page.getByRole('button', { name: '이 버전 건너뛰기' }).click();
    expect(await page.evaluate(() => localStorage.getItem('ombrel-skip-update-version'))).toBe('1.3.0');
    await page.reload();
    await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
    await expect.poll(() => calls('check_for_update').length).toBeGreaterThan(1);
    await page.waitForTimeout(300);
    expect(await page.getByTestId('update-dialog').count()).toBe(0);
    await clickItem(page, '업데이트(U)', 'help_check_update');
    await page.getByTestId('update-dialog').waitFor();
    await closeDialogs(page);

    // "나중에" in the menu stores the version and hides the menu, also after a reload.
    expect(await menuButton(page, '업데이트').count()).toBe(1);
    await clickItem(page, '업데이트', 'dismiss_update');
    expect(await page.evaluate(() => localStorage.getItem('ignored_update_version'))).toBe('1.3.0');
    expect(await menuButton(page, '업데이트').count()).toBe(0);
    await page.reload();
    await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
    await page.waitForTimeout(300);
    expect(await menuButton(page, '업데이트').count()).toBe(0);

    // Earlier version: the nearer one first, then the other; the chosen one's installer opens outside.
    await clickItem(page, '업데이트(U)', 'help_downgrade');
    const text = () => page.getByRole('dialog').locator('p').first().textContent();
    await expect.poll(text).toBe('현재 버전: v1.2.1\nv1.2.0 버전을 다운로드 하시겠습니까?');
    await page.getByRole('button', { name: '아니오' }).click();
    await expect.poll(text).toBe('현재 버전: v1.2.1\nv1.1.0 버전을 다운로드 하시겠습니까?');
    await page.getByRole('button', { name: '예' }).click();
    await page.getByText('v1.1.0 다운로드를 시작합니다. 완료 후 재설치해 주세요.').waitFor();
    await expect.poll(() => calls('plugin:opener|open_url').map((c) => String(c.args.url))).toEqual([expect.stringContaining('1.1.0')]);

    // Backup: the kind, then the desktop command, the result and its folder.
    await clickItem(page, '시스템(S)', 'help_backup');
    await page.getByRole('button', { name: '기본 백업' }).click();
    await page.getByText('백업 완료: /backups/menu_proj_backup.zip').waitFor();
    expect(calls('backup_project')[0].args).toMatchObject({ projectName: PROJECT, includeDb: false });
    expect(calls('open_external_folder')[0].args).toEqual({ folderPath: '/backups' });

    // About: the desktop program's version.
    await clickItem(page, '도움말(H)', 'help_about');
    await expect.poll(() => page.getByTestId('about-version').textContent()).toBe('버전: v1.2.1');
    await page.close();
  });

  it('closing a page asks first; closing all keeps only the active page', async () => {
    const { page } = await desktopPage();
    await passStartUpdate(page);
    const names = () => page.getByTestId('page-list').locator('button').allTextContents();
    for (const name of ['보일러실', '냉동기실', '공조실']) {
      await clickItem(page, '파일(F)', 'file_new_page');
      await page.locator('input[name=name]').fill(name);
      await page.getByRole('button', { name: '추가' }).click();
    }
    expect(await names()).toEqual(['새 화면', '보일러실', '냉동기실', '공조실']);

    // "닫기" deletes the active page after its question; the question's "취소" keeps it.
    await clickItem(page, '파일(F)', 'file_close');
    expect(await page.getByRole('dialog').locator('p').textContent()).toBe("정말 '공조실' 페이지를 삭제하시겠습니까?");
    await page.getByRole('dialog').getByRole('button', { name: '취소', exact: true }).click();
    expect(await names()).toHaveLength(4);
    await clickItem(page, '파일(F)', 'file_close');
    await page.getByRole('dialog').getByRole('button', { name: '삭제', exact: true }).click();
    expect(await names()).toEqual(['새 화면', '보일러실', '냉동기실']);

    // "모두닫기" keeps the active page alone; undo brings the others back.
    await page.getByTestId('page-list').locator('button', { hasText: '보일러실' }).click();
    await clickItem(page, '파일(F)', 'file_close_all');
    expect(await page.getByRole('dialog').locator('p').textContent()).toBe('현재 페이지를 제외한 모든 페이지를 닫으시겠습니까?');
    await page.getByRole('dialog').getByRole('button', { name: '확인', exact: true }).click();
    await page.getByText('모든 페이지가 닫혔습니다.').waitFor();
    expect(await names()).toEqual(['보일러실']);
    await clickItem(page, '파일(F)', 'file_close_all');
    await page.getByText('닫을 페이지가 없습니다.').waitFor();
    await clickItem(page, '편집(E)', 'edit_undo');
    expect(await names()).toEqual(['새 화면', '보일러실', '냉동기실']);
    await page.close();
  });

  it('closing the main window offers to save unsaved edits first', async () => {
    const { page, log } = await desktopPage();
    await passStartUpdate(page);
    const closes = () => log.calls.filter((c) => c.cmd === 'close_window').length;
    const requestClose = () => page.evaluate(() => window.dispatchEvent(new CustomEvent('main-close-requested')));

    // Nothing unsaved: the window closes at once.
    await requestClose();
    await expect.poll(closes).toBe(1);

    // An unsaved change: "취소" keeps the window, "저장 안 함" closes it.
    await page.locator('.page-ops button', { hasText: '복제' }).click();
    await requestClose();
    await page.getByRole('dialog', { name: '저장되지 않은 변경사항' }).waitFor();
    expect(await page.getByRole('dialog').locator('p').textContent()).toBe('편집창을 닫기 전에 변경사항을 저장하시겠습니까?');
    await page.getByRole('dialog').getByRole('button', { name: '취소', exact: true }).click();
    await page.waitForTimeout(200);
    expect(closes()).toBe(1);
    await requestClose();
    await page.getByRole('button', { name: '저장 안 함' }).click();
    await expect.poll(closes).toBe(2);
    await page.close();
  });

  it('in a LAN browser the desktop-only commands say so', async () => {
    const page = await browser.newPage({ viewport: { width: 1400, height: 860 } });
    await answerSome(page);
    await page.goto(`${service.webUrl}/index.html`);
    await page.locator('input[name=userId]').fill('admin');
    await page.locator('input[name=password]').fill('mirt');
    await page.getByRole('button', { name: '로그인' }).click();
    await page.locator('.menubar').waitFor();
    for (const [menu, id] of [
      ['업데이트(U)', 'help_downgrade'],
      ['업데이트(U)', 'help_check_update'],
      ['도움말(H)', 'help_remote_support'],
    ] as const) {
      const before = (await toastLog(page)).length;
      await clickItem(page, menu, id);
      await expect.poll(async () => (await toastLog(page)).slice(before)).toEqual(['이 환경에서는 지원되지 않습니다.']);
    }
    expect(await menuButton(page, '업데이트').count()).toBe(0);
    await page.close();
  });
});
