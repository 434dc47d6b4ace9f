// The LAN web server, network status, system log and mobile link server
// dialogs against a real server: the web server stopped and started again
// on another port from its dialog and opened from a second browser context;
// a system log line the server itself wrote; the engine's counters of a real
// Modbus slave; the mobile server started, stopped and its exposure saved.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, freePort, launchBrowser, plantProject, serviceBinary, slaveLink, waitFor } from './harness';
import { openDesktop, openMenuItem, type HostLog } from './desktopHost';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
const PROJECT = 'websvc_proj';
const shot = (page: Page, name: string) => page.screenshot({ path: join(artefactDir(), `web_services-${name}.png`) });

/**
 * Runs the server once over a database path that is a folder: its start-up
 * fails and it writes that failure into the system log, as it would on a
 * plant PC. The real run follows in the same home.
 */
async function failOnceAtStart(s: Service): Promise<void> {
  const blocker = join(s.dataDir, 'default_project', 'scada.db');
  mkdirSync(join(blocker, 'x'), { recursive: true });
  const env: NodeJS.ProcessEnv = {};
  for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('XDG_') && k !== 'HOME' && k !== 'TMPDIR' && k !== 'OMBREL_DB_PATH') env[k] = v;
  env.HOME = s.home;
  env.XDG_RUNTIME_DIR = join(s.root, 'run');
  env.TMPDIR = s.root;
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const code = await new Promise<number | null>((resolve) => {
    const p = spawn(serviceBinary(), ['--child'], { env, stdio: 'ignore' });
    p.once('exit', (c) => resolve(c));
  });
  expect(code).toBe(101);
  rmSync(blocker, { recursive: true, force: true });
}

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  mkdirSync(service.dataDir, { recursive: true });
  await failOnceAtStart(service);
  await service.start();
  await plantProject(service, PROJECT, {
    configs: { commType: 'tcp', tcpConfig: [slaveLink(slaves.ports[0], { port_label: 'PLANT', slaveId: '1' })] },
    tags: [
      { id: 'TEMP', name: '공급 온도', type: 'AI', address: '40043', data_type: 'Int16', comm_port: 'PLANT' },
      { id: 'PUMP', name: '급수 펌프', type: 'BI', address: '10011', data_type: 'Int16', comm_port: 'PLANT' },
    ],
    polled: (v) => Number(v.TEMP) === 42,
  });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

async function openFromMenu(page: Page, menu: RegExp, command: string, title: string): Promise<void> {
  await openMenuItem(page, menu, command);
  await page.getByRole('dialog', { name: title }).waitFor();
}

describe('web server dialog', () => {
  it('stops the LAN web server, refuses a bad port by field, starts it on another port, and a second browser opens it', async () => {
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark' });
    await openFromMenu(page, /^도구\(T\)$/, 'tools_web_server', '웹 서버 설정');
    const dlg = page.getByTestId('web-server');
    await dlg.and(page.locator('[data-running=true]')).waitFor();
    expect(await page.getByTestId('web-state').textContent()).toContain(`http://localhost:${service.web} 에서 접속 가능합니다.`);
    expect(await dlg.locator('input[name=port]').isDisabled()).toBe(true);
    await shot(page, 'web-running-dark');

    await page.getByRole('button', { name: '중단하기' }).click();
    await dlg.and(page.locator('[data-running=false]')).waitFor();
    expect(await page.getByTestId('web-state').textContent()).toContain('웹 서버 중단됨');
    await waitFor('the old port to close', async () => fetch(`${service.webUrl}/health`).then(() => false, () => true));

    // Out of range: refused at the field, nothing sent, nothing stored.
    const port = dlg.locator('input[name=port]');
    await port.fill('70000');
    expect(await dlg.getByRole('alert').textContent()).toBe('1 ~ 65535 사이의 값을 입력해주세요');
    expect(await page.getByRole('button', { name: '시작하기' }).isDisabled()).toBe(true);
    expect(await service.get('/api/web-server/status')).toMatchObject({ isRunning: false, port: service.web });
    await shot(page, 'web-refused-dark');
    // The server gives the same verdict on what the page refuses.
    for (const bad of [70000, 65536, -1, 80.5]) {
      const r = await fetch(`http://127.0.0.1:${service.core}/api/web-server/start`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ port: bad }) });
      expect([bad, r.status >= 400 && r.status < 500]).toEqual([bad, true]);
    }
    expect(await service.get('/api/web-server/status')).toMatchObject({ isRunning: false, port: service.web });

    const next = await freePort();
    await port.fill(String(next));
    await page.getByLabel('모니터링 전용 (안전)').check();
    await page.getByRole('button', { name: '시작하기' }).click();
    await dlg.and(page.locator('[data-running=true]')).waitFor();
    expect(await service.get('/api/web-server/status')).toMatchObject({ isRunning: true, port: next, allowControl: false });
    await page.close();
    service.web = next;

    const other = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    const lan = await other.newPage();
    await lan.goto(`http://127.0.0.1:${next}/index.html`);
    await lan.locator('input[name=userId]').fill('admin');
    await lan.locator('input[name=password]').fill('mirt');
    await lan.getByRole('button', { name: '로그인' }).click();
    await lan.getByTestId('footer').waitFor();
    await lan.screenshot({ path: join(artefactDir(), 'web_services-web-second-context.png') });
    await other.close();

    const light = await openDesktop(browser, service, PROJECT, { theme: 'light' });
    await openFromMenu(light, /^도구\(T\)$/, 'tools_web_server', '웹 서버 설정');
    await light.getByTestId('web-server').and(light.locator('[data-running=true]')).waitFor();
    await shot(light, 'web-running-light');
    await light.close();
  }, 90000);
});

describe('system log dialog', () => {
  it("shows the server's own start-up failure and marks it resolved", async () => {
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark' });
    await openFromMenu(page, /^시스템\(S\)$/, 'help_system_log', '시스템 로그 (System Log)');
    const entry = page.locator('[data-log-index="0"]');
    await entry.waitFor();
    expect(await entry.textContent()).toContain('FATAL PANIC (program crashed)');
    expect(await entry.textContent()).toContain('Failed to initialize native database');
    await shot(page, 'syslog-dark');
    await entry.getByRole('button', { name: '해결 처리' }).click();
    await page.locator('[data-log-index="0"].resolved').waitFor();
    expect(await entry.textContent()).toContain('해결완료');
    const file = JSON.parse(readFileSync(join(service.home, 'Documents', 'Ombrel', 'logs', 'system_log.json'), 'utf8')) as Array<{ resolved: boolean }>;
    expect(file[0].resolved).toBe(true);
    await page.close();

    const light = await openDesktop(browser, service, PROJECT, { theme: 'light' });
    await openFromMenu(light, /^시스템\(S\)$/, 'help_system_log', '시스템 로그 (System Log)');
    await light.locator('[data-log-index="0"].resolved').waitFor();
    await shot(light, 'syslog-light');
    await light.close();
  }, 60000);
});

describe('network status dialog', () => {
  it("shows the server's link and device with the engine's counters", async () => {
    const key = `127.0.0.1:${slaves.ports[0]}`;
    for (const theme of ['dark', 'light'] as const) {
      const page = await openDesktop(browser, service, PROJECT, { theme });
      await page.getByTestId('network-status-link').click();
      await page.getByRole('dialog', { name: '네트워크 상태' }).waitFor();
      await expect.poll(() => page.getByTestId('network-status').textContent()).toContain('활성 프로토콜: TCP');
      const link = page.locator(`[data-net-key="${key}"]`);
      await link.and(page.locator('[data-status=good]')).waitFor({ timeout: 15000 });
      expect(await link.textContent()).toContain('TCP ' + slaves.ports[0]);
      await expect.poll(async () => Number(await link.locator('td').nth(5).textContent()), { timeout: 10000 }).toBeGreaterThan(0);
      expect(await link.getByTestId('read-success').textContent()).toBe('100');
      await page.locator(`[data-net-key="${key}/1"]`).waitFor();
      await shot(page, `network-${theme}`);
      await page.close();
    }
  }, 60000);
});

describe('mobile server dialog', () => {
  it('refuses a start without aliased tags, saves exposure and the site key, starts and stops the server', async () => {
    const host: HostLog = { calls: [] };
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark', log: host });
    await openFromMenu(page, /^도구\(T\)$/, 'tools_mobile_server', '모바일 서버 설정');
    const dlg = page.getByTestId('mobile-server');
    await dlg.and(page.locator('[data-running=false]')).waitFor();

    // The site key goes to the desktop program only and is never shown back.
    await page.getByRole('tab', { name: '푸시 알림' }).click();
    const push = page.getByTestId('mobile-push');
    expect(await push.getByTestId('site-key-state').textContent()).toBe('설정되지 않음');
    await push.locator('input[name=site-key]').fill('vt_site_secret');
    await push.getByRole('button', { name: '설정 저장' }).click();
    await push.getByText('알림 및 데이터 송출 설정이 저장되었습니다.').waitFor();
    expect(host.userSettings).toMatchObject({ scada_push_api_key: 'vt_site_secret', scada_push_topic: 'vt_site_secret' });
    expect(await push.locator('input[name=site-key]').inputValue()).toBe('');
    expect(await push.getByTestId('site-key-state').textContent()).toBe('설정됨 (새 키를 입력하면 바뀝니다)');
    expect(await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }))).not.toContain('vt_site_secret');
    expect(await page.content()).not.toContain('vt_site_secret');
    await page.getByRole('tab', { name: '일반' }).click();
    await page.getByRole('button', { name: '서버 시작' }).click();
    await expect.poll(() => page.getByTestId('mobile-note').textContent()).toContain('표준 Alias가 지정된 송출 대상 태그가 하나도 없습니다.');
    expect(await service.get('/api/mobile-server/status')).toMatchObject({ isRunning: false });

    // Exposure: a press on the row sends it; saved, it gets its name as alias.
    await page.getByRole('tab', { name: '태그 송출 관리' }).click();
    const tags = page.getByTestId('mobile-tags');
    await tags.waitFor();
    expect(await page.locator('[data-tag-key]').count()).toBe(0);
    await tags.getByRole('button', { name: '편집' }).click();
    const temp = page.locator('[data-tag-key="TEMP"]');
    await temp.locator('td').first().click();
    expect(await temp.getAttribute('data-exposed')).toBe('true');
    await page.getByRole('button', { name: '변경사항 일괄 저장' }).click();
    await expect.poll(() => page.getByTestId('tags-note').textContent()).toBe('1개 태그의 설정이 일괄 저장되었습니다.');
    const all = (await service.get('/api/tags?all=true')) as Record<string, Record<string, { alias: string; mobile_expose: boolean }>>;
    expect(all.AI.TEMP).toMatchObject({ alias: '공급_온도', mobile_expose: true });
    expect(all.BI.PUMP).toMatchObject({ mobile_expose: false });
    await expect.poll(() => page.locator('[data-tag-key="TEMP"] input[name="alias-TEMP"]').inputValue()).toBe('공급_온도');
    await shot(page, 'mobile-tags-dark');

    // Now it starts, listens on its port, and stops again.
    await page.getByRole('tab', { name: '일반' }).click();
    const forwarded: Array<Record<string, unknown>> = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/api/edge/forward')) forwarded.push(r.postDataJSON() as Record<string, unknown>);
    });
    await page.getByRole('button', { name: '서버 시작' }).click();
    await dlg.and(page.locator('[data-running=true]')).waitFor();
    // The window's sender starts with the server: the exposed value under its alias, and the first heartbeat.
    await expect.poll(() => forwarded.length, { timeout: 10000 }).toBeGreaterThanOrEqual(2);
    expect(forwarded).toContainEqual({
      url: 'https://edge-relay.ombrel.invalid/edge/telemetry',
      body: { siteId: 1, data: { 공급_온도: 42 }, meta: { 공급_온도: { type: 'AI', name: '공급 온도' } } },
      authorization: 'Bearer vt_site_secret',
    });
    expect(forwarded).toContainEqual({ url: 'https://edge-relay.ombrel.invalid/edge/heartbeat', body: { siteId: 1 }, authorization: 'Bearer vt_site_secret' });
    const status = (await service.get('/api/mobile-server/status')) as { isRunning: boolean; port: number };
    expect(status.isRunning).toBe(true);
    await waitFor('the mobile server to answer', async () => (await fetch(`http://127.0.0.1:${status.port}/health`)).status > 0);
    await shot(page, 'mobile-general-dark');
    await page.getByRole('button', { name: '서버 상태 보기' }).click();
    const st = page.getByTestId('mobile-status');
    await st.and(page.locator('[data-running=true]')).waitFor();
    await page.locator('[data-sent-tag="공급_온도"]').waitFor();
    await expect.poll(() => page.getByTestId('mobile-activity').textContent(), { timeout: 5000 }).toContain('[SSE] PUSH { "공급_온도": 42 }');
    await shot(page, 'mobile-status-dark');
    await page.getByRole('tab', { name: 'API 문서' }).click();
    await shot(page, 'mobile-status-api-dark');
    await page.keyboard.press('Escape');
    await openFromMenu(page, /^도구\(T\)$/, 'tools_mobile_server', '모바일 서버 설정');
    await dlg.and(page.locator('[data-running=true]')).waitFor();
    await page.getByRole('button', { name: '서버 중지' }).click();
    await dlg.and(page.locator('[data-running=false]')).waitFor();
    expect(await service.get('/api/mobile-server/status')).toMatchObject({ isRunning: false });
    await waitFor('the mobile port to close', async () => fetch(`http://127.0.0.1:${status.port}/health`).then(() => false, () => true));

    // An endpoint the relay would refuse is refused at its field and nothing is stored.
    await page.getByRole('tab', { name: '푸시 알림' }).click();
    await push.locator('input[name=url-telemetry]').fill('https://evil.example/edge/telemetry');
    expect(await push.getByRole('alert').textContent()).toContain('중앙 서버(');
    expect(await page.getByRole('button', { name: '설정 저장' }).isDisabled()).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('scada_telemetry_url'))).not.toContain('evil');
    await shot(page, 'mobile-push-dark');
    await page.getByRole('tab', { name: 'REST API' }).click();
    await page.getByTestId('mobile-api').waitFor();
    await shot(page, 'mobile-api-dark');
    await page.close();

    const light = await openDesktop(browser, service, PROJECT, { theme: 'light' });
    await openFromMenu(light, /^도구\(T\)$/, 'tools_mobile_server', '모바일 서버 설정');
    await light.getByTestId('mobile-server').and(light.locator('[data-running=false]')).waitFor();
    await shot(light, 'mobile-general-light');
    await light.getByRole('tab', { name: '태그 송출 관리' }).click();
    await light.locator('[data-tag-key="TEMP"]').waitFor();
    await shot(light, 'mobile-tags-light');
    await light.getByRole('tab', { name: '푸시 알림' }).click();
    await shot(light, 'mobile-push-light');
    await light.getByRole('tab', { name: 'REST API' }).click();
    await shot(light, 'mobile-api-light');
    await light.getByRole('tab', { name: '일반' }).click();
    await light.getByRole('button', { name: '서버 상태 보기' }).click();
    await light.getByTestId('mobile-status').and(light.locator('[data-running=false]')).waitFor();
    await light.locator('[data-sent-tag="공급_온도"]').waitFor();
    await shot(light, 'mobile-status-light');
    await light.close();
  }, 90000);
});

describe('mobile exposure workbook', () => {
  it('exports the exposure sheet and reads a filled-in copy back into the edits', async () => {
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark' });
    await openFromMenu(page, /^도구\(T\)$/, 'tools_mobile_server', '모바일 서버 설정');
    await page.getByRole('tab', { name: '태그 송출 관리' }).click();
    const tags = page.getByTestId('mobile-tags');
    await tags.getByRole('button', { name: '편집' }).click();
    await page.locator('[data-tag-key="PUMP"]').waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), tags.getByRole('button', { name: '엑셀 내보내기' }).click()]);
    expect(download.suggestedFilename()).toBe('MobileServer_Tags.xlsx');
    const file = (await download.path())!;

    // The user fills the sheet in: the pump is sent under an alias.
    const { Workbook } = await import('exceljs');
    const wb = new Workbook();
    await wb.xlsx.readFile(file);
    const ws = wb.getWorksheet('MobileServerTags')!;
    expect(ws.getRow(1).values).toEqual([undefined, '태그 키 (Key)', '태그 이름 (Name)', '종류 (Type)', '물리 주소 (Address)', '표준 Alias', '모바일 송출 (O/X)']);
    ws.eachRow((row, n) => {
      if (n > 1 && row.getCell(1).value === 'PUMP') {
        row.getCell(5).value = 'pump_run';
        row.getCell(6).value = 'o';
      }
    });
    const filled = join(service.root, 'filled.xlsx');
    await wb.xlsx.writeFile(filled);
    await tags.locator('input[type=file]').setInputFiles(filled);
    await expect.poll(() => page.getByTestId('tags-note').textContent()).toContain('총 2개의 태그 정보가 엑셀에서 성공적으로 반영되었습니다.');
    expect(await page.locator('[data-tag-key="PUMP"]').getAttribute('data-exposed')).toBe('true');
    expect(await page.locator('input[name="alias-PUMP"]').inputValue()).toBe('pump_run');
    // Nothing reaches the server before the save.
    const all = (await service.get('/api/tags?all=true')) as Record<string, Record<string, { mobile_expose: boolean }>>;
    expect(all.BI.PUMP.mobile_expose).toBe(false);
    await page.close();
  }, 60000);
});

describe('maintenance widget', () => {
  it('counts accident-free days, ticks the check list, signs and refuses ticks after signing', async () => {
    for (const theme of ['dark', 'light'] as const) {
      const page = await openDesktop(browser, service, PROJECT, { theme });
      await page.evaluate(() => {
        localStorage.setItem('scada_maintenance_widget_enabled', 'true');
        localStorage.setItem('scada_maintenance_start_date', '2025-09-18');
        for (const k of ['scada_maintenance_checked_items', 'scada_maintenance_signature', 'scada_maintenance_signature_date']) localStorage.removeItem(k);
      });
      await page.reload();
      await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
      await page.getByTestId('maintenance-button').click();
      const panel = page.getByTestId('maintenance');
      await panel.waitFor();
      const days = Math.round((new Date(new Date().toDateString()).getTime() - new Date(2025, 8, 18).getTime()) / 86_400_000);
      expect(await page.getByTestId('maint-days').textContent()).toBe(`${days}일 째 무사고 운전`);
      await panel.getByLabel('수배전반 전압 및 전류 정상 확인 (Volt/Ampere)').check();
      await panel.getByLabel('냉동기 및 냉각수 루프 운전 압력 점검').check();
      expect(await page.getByTestId('maint-percent').textContent()).toBe('40% 완료');
      await panel.getByRole('button', { name: '일일 점검 완료 서명' }).click();
      await panel.getByLabel('서명자 성명 입력').fill('홍길동');
      await panel.getByRole('button', { name: '서명', exact: true }).click();
      await page.getByRole('dialog', { name: '점검 일지 등록 완료' }).getByRole('button', { name: '확인' }).click();
      expect(await page.getByTestId('maint-signed').textContent()).toContain('홍길동 님 서명 완료');
      await panel.getByLabel('공조기(AHU) 필터 차압 및 외관 육안 검사').click();
      await page.getByRole('dialog', { name: '서명 완료됨' }).waitFor();
      await page.getByRole('dialog', { name: '서명 완료됨' }).getByRole('button', { name: '확인' }).click();
      expect(await page.getByTestId('maint-percent').textContent()).toBe('40% 완료');
      await shot(page, `maintenance-${theme}`);
      // Escape answers the question over the panel, and only it.
      await panel.getByRole('button', { name: '로그 초기화' }).click();
      await page.getByRole('dialog', { name: '점검 일지 초기화' }).waitFor();
      await page.keyboard.press('Escape');
      await page.getByRole('dialog', { name: '점검 일지 초기화' }).waitFor({ state: 'detached' });
      expect(await panel.isVisible()).toBe(true);
      expect(await page.getByTestId('maint-signed').textContent()).toContain('홍길동 님 서명 완료');
      await page.close();
    }
  }, 60000);
});
