// The communication settings dialog against a real server, a real Modbus
// slave, a real MQTT broker and mbpoll: a Modbus TCP link configured, tested
// (which stores nothing) and saved, and its tags polled; an out-of-range port
// refused by field with nothing stored; MQTT set up with a password that is
// never shown back, and a control message reaching the device; a stored REST
// token shown only as stored and asked again for another address; the bridge
// switched on with the sample workbook's map and a mapped register read and
// written with mbpoll; every page photographed in both themes.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, freePort, launchBrowser, plantProject, readPoint, tagValues, waitFor } from './harness';
import { openDesktop, openMenuItem } from './desktopHost';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
let broker: ChildProcess | null = null;
let brokerLog = '';
let brokerPort = 0;
const PROJECT = 'comm_proj';

interface Configs {
  data?: Record<string, unknown>;
}
const stored = async (key: string): Promise<unknown> => ((await service.get('/api/configs')) as Configs).data?.[key];
const cached = async (id: string): Promise<unknown> => (await tagValues(service))[id];

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  await service.start();
  // Tags of the slave's link: nothing polls them until the link is saved.
  const port = `127.0.0.1:${slaves.ports[0]}`;
  await plantProject(service, PROJECT, {
    pages: [{ id: 'page_comm', name: '통신', components: [] }],
    tags: [
      { id: 'TEMP', name: '공급 온도', type: 'AI', address: '40043', data_type: 'Int16', comm_port: port },
      { id: 'PUMP', name: '펌프 설정', type: 'AO', address: '40004', data_type: 'Int16', comm_port: port, mqttExpose: true },
    ],
  });

  brokerPort = await freePort();
  broker = spawn('/usr/sbin/mosquitto', ['-p', String(brokerPort), '-v'], { stdio: ['ignore', 'pipe', 'pipe'] });
  broker.stdout?.on('data', (d: Buffer) => (brokerLog += d.toString()));
  broker.stderr?.on('data', (d: Buffer) => (brokerLog += d.toString()));
  await waitFor('the broker', async () => brokerLog.includes('running'), 10000);
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
  broker?.kill('SIGTERM');
});

async function openComm(theme: 'dark' | 'light'): Promise<{ page: Page; dialog: Locator }> {
  const page = await openDesktop(browser, service, PROJECT, { theme });
  await openMenuItem(page, '도구(T)', 'tools_comm');
  const dialog = page.getByRole('dialog', { name: '통신 설정' });
  await dialog.getByTestId('comm-settings').locator('.comm-tabs').waitFor();
  return { page, dialog };
}

const notice = (dialog: Locator) => dialog.getByTestId('comm-notice');
const field = (dialog: Locator, path: string) => dialog.locator(`[name="${path}"]`);

describe('communication settings', () => {
  it('a Modbus TCP link is tested without being stored, saved, and its tags poll', async () => {
    const { page, dialog } = await openComm('dark');
    expect(await cached('TEMP')).not.toBe(42);
    await dialog.locator('[data-tree="tcp"]').click();
    await dialog.getByRole('button', { name: '+ 추가' }).click();
    await expect.poll(() => field(dialog, 'tcpConfig[0].ip').inputValue()).toBe('192.168.1.200');
    await field(dialog, 'tcpConfig[0].ip').fill('127.0.0.1');
    await field(dialog, 'tcpConfig[0].port').fill(String(slaves.ports[0]));
    await dialog.getByTestId('link-tcp-0').getByRole('button', { name: '연결 테스트' }).click();
    await expect.poll(() => dialog.getByTestId('comm-test-log').textContent()).toContain('정상적으로 통신이 연결되었습니다.');
    expect(await dialog.getByTestId('comm-test-log').textContent()).toContain(`[#1 127.0.0.1] 연결 시도 중...`);
    // The test read the link; it wrote nothing.
    expect(await stored('tcpConfig')).toBeUndefined();
    await page.screenshot({ path: join(artefactDir(), 'comm-tcp-tested-dark.png') });

    await dialog.getByRole('button', { name: '저장', exact: true }).click();
    await expect.poll(() => notice(dialog).textContent()).toBe('설정이 저장되었습니다.');
    expect(await stored('tcpConfig')).toMatchObject([{ ip: '127.0.0.1', port: String(slaves.ports[0]), slaveId: '1', interval: '2000' }]);
    await waitFor('the link polled', async () => Number(await cached('TEMP')) === 42, 30000);

    // Connecting the protocol switches it on and saves.
    await dialog.getByRole('button', { name: '연결', exact: true }).click();
    await expect.poll(() => notice(dialog).textContent()).toBe('연결 성공');
    expect(await stored('commType')).toBe('tcp');
    expect(await stored('ui_commType')).toBe('tcp');

    // The saved address is offered again, and can be struck from the list.
    const ipField = dialog.locator('label:has([name="tcpConfig[0].ip"])');
    await ipField.getByRole('button', { name: '최근 값' }).click();
    await ipField.getByRole('listbox').getByRole('button', { name: '127.0.0.1', exact: true }).waitFor();
    await ipField.getByRole('button', { name: '기록 삭제 127.0.0.1' }).click();
    expect(await page.evaluate(() => localStorage.getItem('scada_recent_ips'))).not.toContain('127.0.0.1');
    // Edits undo and redo; a link kept unsaved is lost only after the question.
    const cards = dialog.locator('[data-testid^="link-tcp-"]');
    await dialog.getByRole('button', { name: '+ 추가' }).click();
    expect(await cards.count()).toBe(2);
    await page.keyboard.press('Control+z');
    await expect.poll(() => cards.count()).toBe(1);
    await page.keyboard.press('Control+y');
    await expect.poll(() => cards.count()).toBe(2);
    await page.keyboard.press('Escape');
    const confirm = page.getByRole('alertdialog', { name: '저장하지 않고 닫으시겠습니까?' });
    await confirm.waitFor();
    await confirm.getByRole('button', { name: '닫기 (저장 안 함)' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await stored('tcpConfig')).toHaveLength(1);
    await page.close();
  });

  it('an out-of-range port is refused by field and nothing of the save is stored', async () => {
    const before = await stored('tcpConfig');
    const { page, dialog } = await openComm('light');
    const posts: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'POST' && r.url().endsWith('/api/configs')) posts.push(r.postData() ?? '');
    });
    await dialog.locator('[data-tree="tcp"]').click();
    await field(dialog, 'tcpConfig[0].port').fill('70000');
    await field(dialog, 'tcpConfig[0].interval').fill('5000');
    await dialog.getByRole('button', { name: '저장 후 닫기' }).click();
    await expect.poll(() => dialog.locator('[data-error-for="tcpConfig[0].port"]').textContent()).toBe('1 ~ 65535 사이의 정수여야 합니다');
    expect(await field(dialog, 'tcpConfig[0].port').getAttribute('aria-invalid')).toBe('true');
    // The edits stay in the dialog; the server was not asked and holds what it held.
    expect(await field(dialog, 'tcpConfig[0].port').inputValue()).toBe('70000');
    expect(await field(dialog, 'tcpConfig[0].interval').inputValue()).toBe('5000');
    expect(posts).toEqual([]);
    expect(await stored('tcpConfig')).toEqual(before);
    // The server gives the same verdict on the same value.
    expect(await service.post('/api/configs', { tcpConfig: [{ ip: '127.0.0.1', port: '70000' }] })).toEqual({
      status: 'error',
      message: 'tcpConfig[0].port must be 1 to 65535: "70000"',
    });
    expect(await stored('tcpConfig')).toEqual(before);
    await page.screenshot({ path: join(artefactDir(), 'comm-tcp-refused-light.png') });
    // Mended, the mark goes.
    await field(dialog, 'tcpConfig[0].port').fill(String(slaves.ports[0]));
    await expect.poll(() => dialog.locator('[data-error-for="tcpConfig[0].port"]').count()).toBe(0);
    await page.close();
  });

  it('MQTT: the password is never shown back, and a control message reaches the device', async () => {
    const { page, dialog } = await openComm('dark');
    await dialog.getByRole('tab', { name: '데이터 전송' }).click();
    await dialog.locator('[data-tree="mqtt"]').click();
    await dialog.locator('[name="mqtt-enabled"]').check();
    await field(dialog, 'mqttConfig.brokerUrl').fill('mqtt://127.0.0.1');
    await field(dialog, 'mqttConfig.port').fill(String(brokerPort));
    await field(dialog, 'mqttConfig.topic').fill('site-e2e');
    await field(dialog, 'mqttConfig.username').fill('op');
    await field(dialog, 'mqttConfig.password').fill('pw-e2e-41');
    await dialog.getByRole('button', { name: '저장', exact: true }).click();
    await expect.poll(() => notice(dialog).textContent()).toBe('설정이 저장되었습니다.');
    // Stored and used, never returned: the page shows only that one is set.
    const configs = JSON.stringify(await service.get('/api/configs'));
    expect(configs).not.toContain('pw-e2e-41');
    expect(await stored('mqttConfig')).toMatchObject({ enabled: true, brokerUrl: 'mqtt://127.0.0.1', port: brokerPort, topic: 'site-e2e', passwordSet: true });
    await dialog.getByTestId('mqtt-password-set').waitFor();
    expect(await dialog.locator('input[type=password]').count()).toBe(0);
    await page.screenshot({ path: join(artefactDir(), 'comm-mqtt-saved-dark.png') });

    await waitFor('the engine subscribed', async () => /Received SUBSCRIBE from ombrel-[\s\S]*site-e2e\/control/.test(brokerLog), 30000);
    expect(brokerLog).toMatch(/New client connected .* u'op'/);
    execFileSync('mosquitto_pub', ['-h', '127.0.0.1', '-p', String(brokerPort), '-t', 'site-e2e/control', '-m', JSON.stringify({ id: 'PUMP', value: 77 })]);
    await waitFor('the control message on the device', async () => readPoint(slaves.ports[0], 4, 4) === 77, 20000);

    // Saving again without touching the password keeps it.
    await field(dialog, 'mqttConfig.keepAlive').fill('30');
    await dialog.getByRole('button', { name: '저장', exact: true }).click();
    await expect.poll(async () => ((await stored('mqttConfig')) as Record<string, unknown>).keepAlive).toBe(30);
    expect(await stored('mqttConfig')).toMatchObject({ passwordSet: true });
    await page.close();
  });

  it('a stored REST token is shown as stored, never in clear, and another address asks for it again', async () => {
    expect(await service.post('/api/configs', { restapiConfig: [{ endpointUrl: 'http://127.0.0.1:9/api', token: 'Bearer tok-e2e-41', param: '/modbus/tags' }] })).toMatchObject({ status: 'success' });
    const { page, dialog } = await openComm('dark');
    await dialog.locator('[data-tree="restapi"]').click();
    const token = field(dialog, 'restapiConfig[0].token');
    expect(await token.inputValue()).toBe('');
    expect(await token.getAttribute('placeholder')).toContain('저장된 토큰 있음');
    expect(await page.content()).not.toContain('tok-e2e-41');
    // Saved as shown, the token stays.
    await dialog.getByRole('button', { name: '저장', exact: true }).click();
    await expect.poll(() => notice(dialog).textContent()).toBe('설정이 저장되었습니다.');
    expect(await stored('restapiConfig')).toMatchObject([{ endpointUrl: 'http://127.0.0.1:9/api', token: 'Bearer ', tokenSet: true }]);
    // Another address: the token must be given again before anything is saved.
    await field(dialog, 'restapiConfig[0].endpointUrl').fill('http://127.0.0.2:9/api');
    await dialog.getByRole('button', { name: '저장', exact: true }).click();
    await expect.poll(() => dialog.locator('[data-error-for="restapiConfig[0].token"]').count()).toBe(1);
    expect(await notice(dialog).textContent()).toBe('모든 REST API 엔드포인트에 인증 토큰 값을 입력해야 합니다.');
    expect(await stored('restapiConfig')).toMatchObject([{ endpointUrl: 'http://127.0.0.1:9/api', tokenSet: true }]);
    await page.close();
  });

  it('the bridge serves the sample map: a mapped register is read and written with mbpoll', async () => {
    const bridgePort = await freePort();
    const { page, dialog } = await openComm('light');
    await dialog.getByRole('tab', { name: '데이터 전송' }).click();
    await dialog.locator('[data-tree="bacnet_modbus_bridge"]').click();
    // The sample workbook, downloaded and imported again, is the map.
    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: '샘플 다운로드' }).click()]);
    expect(download.suggestedFilename()).toBe('bacnet_modbus_bridge_sample.xlsx');
    await dialog.getByTestId('bridge-import').setInputFiles((await download.path())!);
    await expect.poll(() => notice(dialog).textContent()).toBe('5개 행을 가져왔습니다.');
    const av = dialog.locator('[data-point="1001:2:1"]');
    await av.locator('input[type=checkbox]').check();
    await dialog.locator('[name="bridge-enabled"]').check();
    await expect.poll(() => notice(dialog).textContent()).toBe('브릿지 활성화를 했습니다. 저장을 눌러야 실제로 켜집니다.');
    await field(dialog, 'bacnetModbusBridge.port').fill(String(bridgePort));
    await dialog.getByRole('button', { name: '저장', exact: true }).click();
    await expect.poll(() => notice(dialog).textContent()).toBe('설정이 저장되었습니다.');
    expect(await stored('bacnetModbusBridge')).toMatchObject({ enabled: true, port: bridgePort, pollMs: 5000 });

    // The AV point mirrored at 40031: read it, write it, read it back.
    const reg = 31;
    await waitFor('the bridge listening', async () => readPoint(bridgePort, 4, reg) === 0, 20000);
    execFileSync('mbpoll', ['-m', 'tcp', '-a', '1', '-p', String(bridgePort), '-1', '-t', '4', '-r', String(reg), '127.0.0.1', '1234'], { timeout: 10000 });
    expect(readPoint(bridgePort, 4, reg)).toBe(1234);
    await expect.poll(() => av.getByTestId('bridge-value').textContent(), { timeout: 10000 }).toBe('1234.0');
    expect(await dialog.locator('[data-point="1001:0:1"]').getByTestId('bridge-value').textContent()).toBe('미수신');
    await dialog.getByTestId('bridge-map').scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artefactDir(), 'comm-bridge-light.png') });
    await page.close();
  });

  it('opened from the monitoring settings it only reads, and still tests links', async () => {
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark' });
    await page.getByRole('button', { name: '감시 모드' }).click();
    await page.waitForURL(/#\/monitor\/graphic/);
    await openMenuItem(page, '설정 조회(S)', 'tools_comm');
    const dialog = page.getByRole('dialog', { name: '통신 설정' });
    await dialog.locator('[data-tree="tcp"]').click();
    expect(await dialog.getByText('읽기 전용입니다. 설정은 편집 모드에서 바꿀 수 있습니다.').count()).toBe(1);
    expect(await field(dialog, 'tcpConfig[0].port').getAttribute('readonly')).not.toBeNull();
    expect(await dialog.getByRole('button', { name: '저장', exact: true }).isDisabled()).toBe(true);
    expect(await dialog.getByRole('button', { name: '+ 추가' }).count()).toBe(0);
    await dialog.getByTestId('link-tcp-0').getByRole('button', { name: '연결 테스트' }).click();
    await expect.poll(() => dialog.getByTestId('comm-test-log').textContent()).toContain('정상적으로 통신이 연결되었습니다.');
    await page.close();
  });

  it.each(['dark', 'light'] as const)('every page, %s theme', async (theme) => {
    const { page, dialog } = await openComm(theme);
    const shoot = async (name: string) => {
      await page.waitForTimeout(150);
      await dialog.screenshot({ path: join(artefactDir(), `comm-${name}-${theme}.png`) });
    };
    for (const id of ['overview', 'rtu', 'tcp', 'bacnet_ip', 'restapi']) {
      await dialog.locator(`[data-tree="${id}"]`).click();
      if (id === 'rtu' || id === 'restapi') await dialog.getByRole('button', { name: '+ 추가' }).click();
      if (id === 'bacnet_ip') await dialog.locator('.comm-card', { hasText: 'BACnet/IP 시작점 목록' }).getByRole('button', { name: '+ 추가' }).click();
      await shoot(id);
    }
    await dialog.getByRole('tab', { name: '데이터 전송' }).click();
    for (const id of ['gateway', 'bacnet_modbus_bridge', 'bacnet_server', 'opcua_server', 'mqtt']) {
      await dialog.locator(`[data-tree="${id}"]`).click();
      await shoot(id);
    }
    await dialog.getByRole('tab', { name: '플러그인 관리' }).click();
    await dialog.locator('[data-plugin="lonworks"]').waitFor();
    await shoot('plugins');
    await page.close();
  });
});
