// The alarm views against a real server: a rule written in the settings
// dialog (desktop form, edit mode) raises an alarm from an ingested value;
// the history dialog lists it; its CSV export reads back to the same rules
// and a bad row is refused by its number; in a LAN browser the alarm window
// opened as its own window shows the alarm and its acknowledgement reaches
// the main window and another browser. Both themes photographed.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser, plantProject, signInOnLan } from './harness';
import { installDesktopHost, openDesktop, openMenuItem, type HostLog } from './desktopHost';

let service: Service;
let browser: Browser;
const PROJECT = 'alarm_proj';
let projectDir = '';
const rulesFile = () => join(projectDir, 'alarms.alrm');
/** A silent 8 kHz mono WAV file of the given length. */
function wav(seconds: number): Buffer {
  const n = 8000 * seconds;
  const b = Buffer.alloc(44 + n, 128);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + n, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(8000, 28);
  b.writeUInt16LE(1, 32);
  b.writeUInt16LE(8, 34);
  b.write('data', 36);
  b.writeUInt32LE(n, 40);
  return b;
}

/** The project database of `project` under the service's data folder. */
function findDb(dir: string, project: string): string {
  for (const e of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    const path = join(e.parentPath ?? (e as unknown as { path: string }).path, e.name);
    if (e.isFile() && e.name.endsWith('.db') && path.includes(project)) return path;
  }
  throw new Error(`no database of ${project} under ${dir}`);
}
const readRules = () => JSON.parse(readFileSync(rulesFile(), 'utf8')) as Array<Record<string, unknown>>;

beforeAll(async () => {
  service = new Service();
  await service.start();
  projectDir = await plantProject(service, PROJECT, {
    pages: [
      { id: 'page_main', name: '메인', components: [] },
      { id: 'page_tank', name: '탱크', components: [{ id: 'c1', type: 'Label', x: 10, y: 10, tags: { val: 'TANK_LV' } }] },
    ],
    tags: [
      { key: 'TANK_LV', name: '탱크 수위', type: 'AI', value: '10' },
      { key: 'PUMP', name: '펌프', type: 'BI', value: '0' },
    ],
  });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

const signIn = (page: Page) => signInOnLan(page, service);

const activeIds = (page: Page) => page.evaluate(() => ((window as unknown as { __SCADA_ACTIVE_ALARMS__?: Array<{ id: string; ack?: boolean }> }).__SCADA_ACTIVE_ALARMS__ ?? []).map((a) => `${a.id}:${a.ack ? 'ack' : 'new'}`));

describe('alarm views', () => {
  let ruleId = '';

  it('a rule written in the settings dialog raises an alarm that the history dialog lists', async () => {
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark' });
    await openMenuItem(page, /^경보\(A\)$/, 'alarm_settings');
    const dialog = page.getByTestId('alarm-settings');
    await dialog.waitFor();
    // Saving without a tag is refused and keeps the edits.
    await dialog.getByRole('button', { name: '추가', exact: true }).click();
    await page.getByRole('button', { name: '저장 후 닫기' }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe('현재 설정 중인 경보의 태그를 지정해주세요.');
    await dialog.locator('input[name=tagName]').fill('TANK_LV');
    expect(await dialog.locator('input[name=name]').inputValue()).toBe('탱크 수위 경보');
    await dialog.locator('select[name=condition]').selectOption('>');
    await dialog.locator('input[name=threshold]').fill('50');
    await dialog.locator('input[name=message]').fill('탱크 고수위');
    // Ctrl+Z steps back over one field's edit, Ctrl+Y forward again.
    await page.keyboard.press('Control+z');
    expect(await dialog.locator('input[name=message]').inputValue()).toBe('탱크 수위 경보 발생');
    expect(await dialog.locator('input[name=threshold]').inputValue()).toBe('50');
    await page.keyboard.press('Control+y');
    expect(await dialog.locator('input[name=message]').inputValue()).toBe('탱크 고수위');
    await page.screenshot({ path: join(artefactDir(), 'alarm-settings-dark.png') });
    await page.getByRole('button', { name: '저장 후 닫기' }).click();
    await page.locator('.toast', { hasText: '경보 1개 저장 완료 (활성 1개)' }).waitFor();
    await expect.poll(() => existsSync(rulesFile())).toBe(true);
    const [rule] = readRules();
    expect(rule).toMatchObject({ tagName: 'TANK_LV', condition: '>', threshold: 50, message: '탱크 고수위', enabled: true, sound: 'siren' });
    ruleId = String(rule.id);

    await service.ingest([{ key: 'TANK_LV', type: 'AI', value: '80' }]);
    await expect.poll(() => activeIds(page), { timeout: 10000 }).toEqual([`${ruleId}:new`]);
    await openMenuItem(page, /^경보\(A\)$/, 'alarm_history');
    const history = page.getByTestId('alarm-history');
    const row = history.locator(`[data-alarm-row="${ruleId}"]`);
    await row.waitFor();
    expect(await row.textContent()).toContain('탱크 고수위');
    expect(await history.locator('[data-count=danger]').textContent()).toBe('1');
    await page.screenshot({ path: join(artefactDir(), 'alarm-history-dark.png') });
    // A double click goes to the page that shows the tag.
    await row.dblclick();
    await history.waitFor({ state: 'detached' });
    expect(await page.locator('[data-testid=page-list] button.active').getAttribute('data-page-id')).toBe('page_tank');
    await page.close();
  });

  it('exports the rules as CSV that reads back to the same rules, and refuses a bad row by its number', async () => {
    const log: HostLog = { calls: [] };
    const page = await openDesktop(browser, service, PROJECT, { theme: 'light', log });
    await openMenuItem(page, /^경보\(A\)$/, 'alarm_settings');
    const dialog = page.getByTestId('alarm-settings');
    await dialog.locator(`[data-rule-id="${ruleId}"]`).waitFor();
    await page.screenshot({ path: join(artefactDir(), 'alarm-settings-light.png') });
    const before = readFileSync(rulesFile(), 'utf8');
    await dialog.getByRole('button', { name: '경보 목록 CSV 내보내기' }).click();
    await expect.poll(() => log.calls.some((c) => c.cmd === 'save_file')).toBe(true);
    const options = log.calls.find((c) => c.cmd === 'save_file')!.args.options as { content: string; defaultPath: string; filters: Array<{ name: string }> };
    expect(options.defaultPath).toMatch(/^alarms_export_\d+\.csv$/);
    expect(options.filters[0].name).toBe('CSV File');
    expect(options.content.split('\n')[0]).toBe('\uFEFFid,name,tagName,condition,threshold,severity,message,enabled,sound,soundDuration,soundRepeatInterval,holdSeconds');

    const input = dialog.getByTestId('alarm-csv-input');
    await input.setInputFiles({ name: 'alarms.csv', mimeType: 'text/csv', buffer: Buffer.from(options.content) });
    await page.locator('.toast', { hasText: 'CSV 불러오기 완료: 덮어쓰기 1건, 새로 추가 0건' }).waitFor();
    expect(readRules()).toEqual(JSON.parse(before));

    const bad = `${options.content}new_1,"펌프 정지",PUMP,==,0,위험,"펌프 정지",true,beep,3,10,0\nnew_2,"없는 태그",NO_SUCH_TAG,>,1,위험,"x",true,siren,3,10,0\n`;
    await input.setInputFiles({ name: 'bad.csv', mimeType: 'text/csv', buffer: Buffer.from(bad) });
    const errors = dialog.getByTestId('csv-errors');
    await errors.waitFor();
    expect(await errors.locator('li').allTextContents()).toEqual(['4행: 없는 태그입니다: NO_SUCH_TAG']);
    expect(readFileSync(rulesFile(), 'utf8')).toBe(before);
    await page.screenshot({ path: join(artefactDir(), 'alarm-settings-csv-refused-light.png') });

    // Bulk add: one danger rule per chosen input tag, in the copy only.
    await dialog.getByRole('button', { name: '일괄 추가' }).click();
    const bulk = dialog.getByTestId('alarm-bulk');
    expect(await bulk.locator('input[type=checkbox]').evaluateAll((boxes) => boxes.map((b) => (b as HTMLInputElement).value))).toEqual(['TANK_LV', 'PUMP']);
    await bulk.locator('input[value=PUMP]').check();
    await bulk.getByRole('button', { name: '선택한 태그 추가 (1)' }).click();
    await expect.poll(() => dialog.locator('input[name=name]').inputValue()).toBe('펌프 경보');
    expect(await dialog.locator('input[name=message]').inputValue()).toBe('펌프 경보 발생');
    // A sound file of the user's: under 7 s taken, 7 s or longer refused.
    const sound = dialog.getByTestId('alarm-sound-input');
    await sound.setInputFiles({ name: 'long.wav', mimeType: 'audio/wav', buffer: wav(8) });
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe('재생 시간이 7초 미만인 소리 파일만 업로드할 수 있습니다.');
    await sound.setInputFiles({ name: 'ding.wav', mimeType: 'audio/wav', buffer: wav(1) });
    await expect.poll(() => dialog.locator('select[name=sound] option:checked').textContent()).toBe('ding.wav');
    await page.screenshot({ path: join(artefactDir(), 'alarm-settings-bulk-light.png') });
    // Cancel drops the copy: the file keeps its one rule.
    await page.getByRole('button', { name: '취소', exact: true }).click();
    expect(readRules()).toHaveLength(1);
    await page.close();
  });

  it('the alarm window opened from a LAN browser shows the alarm and its acknowledgement reaches the main window and another browser', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      await context.addInitScript((th) => localStorage.setItem('scada_theme', th), theme);
      const main = await context.newPage();
      await signIn(main);
      // Another browser: shares no storage with the pop-out, only the server.
      const otherContext = await browser.newContext();
      const other = await otherContext.newPage();
      await signIn(other);
      await service.ingest([{ key: 'TANK_LV', type: 'AI', value: '10' }]);
      await expect.poll(() => activeIds(main), { timeout: 10000 }).toEqual([]);

      await openMenuItem(main, /^경보\(A\)$/, 'alarm_history');
      const popupOpened = context.waitForEvent('page');
      await main.getByTestId('alarm-history').getByRole('button', { name: '알람 창 열기' }).click();
      const popup = await popupOpened;
      await popup.getByTestId('alarm-window').waitFor({ timeout: 15000 });
      await main.getByTestId('alarm-history').getByRole('button', { name: '닫기' }).click();

      await service.ingest([{ key: 'TANK_LV', type: 'AI', value: '90' }]);
      const row = popup.getByTestId('alarm-current').locator(`[data-alarm-row="${ruleId}"]`);
      await row.waitFor({ timeout: 10000 });
      // The main window sounds the alarm; the alarm window stays silent.
      await expect.poll(() => main.getByTestId('alarm-bar').getAttribute('data-sound'), { timeout: 10000 }).toBe('siren');
      await popup.screenshot({ path: join(artefactDir(), `alarm-window-${theme}.png`) });
      await expect.poll(() => activeIds(other), { timeout: 10000 }).toEqual([`${ruleId}:new`]);
      await row.getByRole('button', { name: '미확인' }).click();
      await expect.poll(() => activeIds(main), { timeout: 5000 }).toEqual([`${ruleId}:ack`]);
      await expect.poll(() => activeIds(other), { timeout: 5000 }).toEqual([`${ruleId}:ack`]);
      await expect.poll(() => other.getByTestId('alarm-bar').getAttribute('data-sound')).toBe('');
      await otherContext.close();
      await expect.poll(() => main.getByTestId('alarm-bar').getAttribute('data-sound')).toBe('');
      expect(await row.textContent()).toContain('✓');

      await popup.getByRole('tab', { name: '경보 DB 이력' }).click();
      await popup.getByText('경보 DB 이력은 SCADA PC의 프로그램에서만 볼 수 있습니다.').waitFor();
      await popup.getByRole('tab', { name: '현재 발생 알람' }).click();
      await popup.getByRole('button', { name: '내역 지우기' }).click();
      await popup.getByText('현재 알람 내역이 없습니다.').waitFor();

      // The database manager, from the footer.
      await main.getByTestId('database-manager-link').click();
      const db = main.getByTestId('database-manager');
      await db.getByText('TANK_LV').waitFor();
      await main.screenshot({ path: join(artefactDir(), `database-manager-tags-${theme}.png`) });
      await db.getByRole('tab', { name: '경보 이력' }).click();
      await db.getByText('경보 기록은 SCADA PC의 프로그램에서만 볼 수 있습니다.').waitFor();
      // A small database compacts at once: the request is held back a moment so that the progress shows.
      let release = () => {};
      const held = new Promise<void>((r) => (release = r));
      await main.route('**/api/vacuum-db', async (route) => {
        await held;
        await route.continue();
      });
      await db.getByRole('button', { name: '데이터베이스 최적화 (여유공간 확보)' }).click();
      const busy = db.getByRole('button', { name: '최적화 진행중...' });
      await busy.waitFor();
      expect(await busy.isDisabled()).toBe(true);
      await db.getByRole('progressbar').waitFor();
      release();
      await main.locator('.toast', { hasText: '데이터베이스 최적화가 완료되었습니다.' }).waitFor({ timeout: 20000 });
      expect(await db.getByRole('progressbar').count()).toBe(0);
      await main.unroute('**/api/vacuum-db');
      await main.screenshot({ path: join(artefactDir(), `database-manager-${theme}.png`) });
      await main.keyboard.press('Escape');
      await openMenuItem(main, /^경보\(A\)$/, 'alarm_history');
      await main.getByTestId('alarm-history').locator(`[data-alarm-row="${ruleId}"]`).first().waitFor();
      await main.screenshot({ path: join(artefactDir(), `alarm-history-lan-${theme}.png`) });
      await main.keyboard.press('Escape');
      await service.ingest([{ key: 'TANK_LV', type: 'AI', value: '10' }]);
      await context.close();
    }
  });

  it('the alarm window as the desktop program opens it lists the stored alarms and acknowledges a stored row by its number', async () => {
    const log: HostLog = { calls: [] };
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    await page.addInitScript(() => localStorage.setItem('scada_theme', 'dark'));
    await installDesktopHost(page, service.core, join(service.home, 'Documents', 'Ombrel', 'projects'), log);
    // The stored rows come from the project database, as the desktop program reads them.
    const db = findDb(service.dataDir, PROJECT);
    const unackedRows = () => Number(execFileSync('sqlite3', [db, 'SELECT COUNT(*) FROM alarm_history WHERE ack = 0'], { encoding: 'utf8' }).trim());
    // The engine sees the clear at its next pass (once a second); the raise after it starts a new row.
    await service.ingest([{ key: 'TANK_LV', type: 'AI', value: '10' }]);
    await new Promise((r) => setTimeout(r, 2500));
    const before = unackedRows();
    await service.ingest([{ key: 'TANK_LV', type: 'AI', value: '95' }]);
    await expect.poll(unackedRows, { timeout: 10000 }).toBeGreaterThan(before);
    await page.exposeFunction('__e2eStoredAlarms', () =>
      JSON.parse(execFileSync('sqlite3', ['-json', db, 'SELECT id, start_time, end_time, tag_id, message, priority, status, ack = 1 AS ack FROM alarm_history ORDER BY id DESC LIMIT 1000'], { encoding: 'utf8' }) || '[]'),
    );
    await page.addInitScript(() => {
      const w = window as unknown as { __ombrelHost: { invoke: (c: string, a: unknown) => Promise<unknown> }; __e2eStoredAlarms: () => Promise<unknown> };
      const host = w.__ombrelHost;
      const invoke = host.invoke.bind(host);
      host.invoke = (cmd, args) => (cmd === 'get_alarm_history_logs' ? w.__e2eStoredAlarms() : invoke(cmd, args));
    });
    await page.goto(`${service.webUrl}/index.html?alarm=true`);
    await page.getByTestId('alarm-window').waitFor();
    await page.getByRole('tab', { name: '경보 DB 이력' }).click();
    const stored = page.getByTestId('alarm-stored');
    const rows = stored.locator('[data-alarm-row]');
    await rows.first().waitFor({ timeout: 10000 });
    expect(await rows.first().textContent()).toContain('TANK_LV');
    // A stored row is named after the rule on its tag when the desktop program knows it, else by its message.
    expect(await rows.first().textContent()).toContain('탱크');
    await page.screenshot({ path: join(artefactDir(), 'alarm-window-stored-dark.png') });
    const unacked = stored.locator('[data-alarm-row]', { has: page.getByRole('button', { name: '미확인' }) }).first();
    const id = await unacked.getAttribute('data-alarm-row');
    expect(id).toMatch(/^\d+$/);
    await unacked.getByRole('button', { name: '미확인' }).click();
    await expect.poll(() => log.calls.find((c) => c.cmd === 'ack_alarm')?.args).toEqual({ id: Number(id) });
    await service.ingest([{ key: 'TANK_LV', type: 'AI', value: '10' }]);
    await context.close();
  });
});
