// Tag discovery against a real server and a real Modbus TCP slave: a range
// of holding registers scanned, three of them added by dragging over the
// list, their live values read by the engine, and the same points shown as
// added on the next scan; a cancelled serial scan gives the engine back
// running; tags of an unknown COM port linked to a channel. A BACnet device
// in a network namespace found by Who-Is, its objects downloaded by a point
// scan and registered as tags, the device entered into the settings and
// edited. Both themes photographed.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, launchBrowser, plantProject, slaveLink, tagValues, waitFor } from './harness';
import { openDesktop, openMenuItem } from './desktopHost';
import { DEVICE_IP, NetnsPair, startBacnetPeer } from './netns';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
const PROJECT = 'disc_proj';

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  await service.start();
  // A serial link that exists only in the settings: its scan is cancelled before it reads.
  const rtu = [{ port: 'COM9', baudRate: '9600', dataBits: '8', stopBits: '1', parity: 'none', slaveId: '1', channelId: 'CH1', disabled: true }];
  await plantProject(service, PROJECT, {
    pages: [{ id: 'page_disc', name: '탐색', components: [] }],
    configs: { commType: 'tcp', tcpConfig: [slaveLink(slaves.ports[0], { slaveId: '1' })], rtuConfig: rtu },
    // A tag of the device from before, whose live value shows the engine reading.
    tags: [{ id: 'FLOW', name: '유량', type: 'AO', address: '40021', comm_port: '127.0.0.1' }],
  });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

/** Opens discovery the way the tag management entry offers it. */
async function openDiscovery(theme: 'dark' | 'light'): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme });
  await openMenuItem(page, '도구(T)', 'tools_tag');
  await page.getByRole('button', { name: '태그 탐색' }).click();
  await page.getByTestId('tag-discovery').waitFor();
  return page;
}

/** Leaves one kind switched on, with the given absolute range. */
async function onlyKind(page: Page, kind: string, start: string, end: string): Promise<void> {
  for (const row of await page.locator('.disc-ranges tr[data-kind]').all()) {
    const k = await row.getAttribute('data-kind');
    await row.getByRole('checkbox').setChecked(k === kind);
  }
  await page.getByLabel(`${kind} 시작`).fill(start);
  await page.getByLabel(`${kind} 끝`).fill(end);
}

const cache = () => tagValues(service);

describe('tag discovery', () => {
  it('adds a TCP device\'s registers as tags whose live values the engine then reads', async () => {
    const page = await openDiscovery('dark');
    await expect.poll(() => page.getByLabel('탐색할 포트:').textContent()).toContain(`TCP: 127.0.0.1 (Port:${slaves.ports[0]} | ID:1)`);
    await onlyKind(page, 'AO', '40001', '40010');
    await page.getByRole('switch', { name: '✨ AI 태그 추론' }).check();
    await page.getByRole('button', { name: '디스커버' }).click();
    await expect.poll(() => page.getByTestId('disc-count').textContent(), { timeout: 15000 }).toBe('검색된 태그: 10개');
    // Holding register r holds r: 40006 is offset 5.
    const row = (address: number) => page.locator(`.disc-row[data-address="${address}"]`);
    expect(await row(40006).locator('[data-testid=disc-value]').textContent()).toBe('5');
    expect(await row(40006).textContent()).toContain('(추천: 냉수/냉기/외기 온도 (℃)_예상)');

    // One press and a drag over the next two rows choose three points.
    const box = async (address: number) => (await row(address).boundingBox())!;
    const a = await box(40002);
    const c = await box(40004);
    await page.mouse.move(a.x + 40, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(c.x + 40, c.y + c.height / 2, { steps: 6 });
    await page.mouse.up();
    await expect.poll(() => page.locator('.disc-row[aria-selected=true]').evaluateAll((rs) => rs.map((r) => r.getAttribute('data-address')))).toEqual(['40002', '40003', '40004']);
    await page.screenshot({ path: join(artefactDir(), 'tag-discovery-dark.png') });

    await page.getByRole('button', { name: '선택 항목 추가' }).click();
    await page.getByTestId('tag-discovery').waitFor({ state: 'detached' });
    const toast = page.locator('.toast', { hasText: '태그 추가 성공' });
    await toast.waitFor();
    expect(await toast.textContent()).toContain('3개의 태그가 등록되었습니다.');

    const tags = (await service.get('/api/tags?all=true')) as Record<string, Record<string, Record<string, unknown>>>;
    expect(Object.keys(tags.AO ?? {}).sort()).toEqual(['FLOW', 'tag_127001_40002', 'tag_127001_40003', 'tag_127001_40004']);
    expect(tags.AO.tag_127001_40003).toMatchObject({ name: 'Point_40003', address: '40003', comm_port: '127.0.0.1' });
    await waitFor('the engine reading the added tags', async () => {
      const v = await cache();
      return Number(v.tag_127001_40002) === 1 && Number(v.tag_127001_40003) === 2 && Number(v.tag_127001_40004) === 3;
    }, 40000);

    // Scanned again, the three are shown as added and cannot be chosen.
    await openMenuItem(page, '도구(T)', 'tools_tag');
    await page.getByRole('button', { name: '태그 탐색' }).click();
    await expect.poll(() => page.getByTestId('disc-count').textContent()).toBe('검색된 태그: 10개');
    // The marks follow the dialog's tag list, which may answer after the scan.
    await expect.poll(() => page.locator('.disc-row.had').evaluateAll((rs) => rs.map((r) => r.getAttribute('data-address')))).toEqual(['40002', '40003', '40004']);
    expect(await row(40003).textContent()).toContain('추가됨');
    await row(40003).click();
    expect(await page.getByTestId('disc-notice').textContent()).toContain('이미 해당하는 포인트는 추가되었습니다.');
    await page.close();
  }, 120000);

  it('gives the engine back running when a serial scan is cancelled', async () => {
    const engine = async () => ((await service.get('/api/modbus/engine/status')) as { running?: boolean }).running;
    await waitFor('the engine running', async () => (await engine()) === true, 30000);
    const page = await openDiscovery('dark');
    await page.getByRole('tab', { name: 'Modbus RTU' }).click();
    await expect.poll(() => page.getByLabel('탐색할 포트:').textContent()).toContain('RTU: COM9');
    const stopped = page.waitForResponse((r) => r.url().endsWith('/api/modbus/engine/stop'));
    await page.getByRole('button', { name: '디스커버' }).click();
    await page.getByTestId('disc-progress').waitFor();
    await stopped;
    expect(await service.get('/api/modbus/engine/status')).toMatchObject({ running: false });
    const started = page.waitForResponse((r) => r.url().endsWith('/api/modbus/engine/start'));
    await page.getByTestId('tag-discovery').getByRole('button', { name: '취소', exact: true }).click();
    await started;
    await expect.poll(() => page.getByTestId('disc-notice').textContent()).toContain('검색을 취소했습니다.');
    expect(await service.get('/api/modbus/engine/status')).toMatchObject({ running: true });
    // And it still reads the device.
    expect(await service.ingest([{ key: 'FLOW', type: 'AO', value: '-1' }])).toMatchObject({ status: 'success' });
    await waitFor('the engine reading again after the cancelled scan', async () => Number((await cache()).FLOW) === 20, 20000);
    await page.close();
  }, 90000);

  it('links tags of an unknown COM port to a configured channel after showing the plan', async () => {
    const rtu = [{ port: 'COM9', baudRate: '9600', dataBits: '8', stopBits: '1', parity: 'none', slaveId: '1', channelId: 'CH1' }];
    expect(await service.post('/api/configs', { rtuConfig: rtu })).toMatchObject({ status: 'success' });
    const stray = [
      { id: 'tag_COM3_1', name: '펌프 운전', type: 'BO', address: '1' },
      { id: 'PUMP_FB', name: '펌프 상태', type: 'BI', address: '10001', comm_port: 'com3' },
    ];
    expect(await service.post('/api/tags', { tags: stray })).toMatchObject({ status: 'success' });
    const page = await openDiscovery('dark');
    const moved = page.evaluate(
      () => new Promise<unknown>((resolve) => window.addEventListener('ombrel:port-tags-moved', (e) => resolve((e as CustomEvent).detail), { once: true })),
    ).catch(() => null);
    await page.getByRole('tab', { name: '채널 연결' }).click();
    const banner = page.getByTestId('channel-link-banner');
    await expect.poll(() => banner.textContent()).toContain('통신 설정의 어느 채널에도 연결되지 않은 태그가 있습니다: COM3 2개 . 지금은 기본 포트로 읽고 있습니다.');
    expect(await banner.getByLabel('연결할 채널').textContent()).toBe('CH1 (COM9)');
    await banner.getByRole('button', { name: '연결할 내용 보기' }).click();
    const plan = page.getByTestId('link-plan');
    await expect.poll(() => plan.textContent()).toContain('1. 채널에 연결 2개');
    expect(await plan.textContent()).toContain('태그 ID와 화면 연결은 바뀌지 않습니다.');
    await page.screenshot({ path: join(artefactDir(), 'channel-link-dark.png') });
    // Nothing moves before the second press.
    const before = (await service.get('/api/tags?all=true')) as Record<string, Record<string, Record<string, unknown>>>;
    expect(before.BO.tag_COM3_1.comm_port || '').toBe('');
    await plan.getByRole('button', { name: '2개 연결' }).click();
    await page.locator('.toast', { hasText: 'COM3 태그를 CH1 (COM9)에 연결했습니다. 연결 2개, 중복 합치기 0개' }).waitFor();
    expect(await moved).toMatchObject({ from: 'COM3', to: 'CH1' });
    const after = (await service.get('/api/tags?all=true')) as Record<string, Record<string, Record<string, unknown>>>;
    expect([after.BO.tag_COM3_1.comm_port, after.BI.PUMP_FB.comm_port]).toEqual(['CH1', 'CH1']);
    await banner.waitFor({ state: 'detached' });
    await page.close();
  }, 90000);

  it('draws on the light theme', async () => {
    const page = await openDiscovery('light');
    await onlyKind(page, 'AO', '40001', '40010');
    await page.getByRole('switch', { name: '✨ AI 태그 추론' }).check();
    await page.getByRole('button', { name: '디스커버' }).click();
    await expect.poll(() => page.getByTestId('disc-count').textContent(), { timeout: 15000 }).toBe('검색된 태그: 10개');
    await page.locator('.disc-row[data-address="40007"]').click();
    await page.screenshot({ path: join(artefactDir(), 'tag-discovery-light.png') });
    await page.close();
  });
});

describe('BACnet devices', () => {
  let net: NetnsPair | null = null;
  let bacService: Service;
  const BAC_PROJECT = 'bac_proj';

  beforeAll(async () => {
    net = new NetnsPair();
    await startBacnetPeer(net, 1201);
    bacService = new Service();
    await net.startService(bacService);
    const projectDir = join(bacService.home, 'Documents', 'Ombrel', 'projects', BAC_PROJECT);
    mkdirSync(projectDir, { recursive: true });
    writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify([{ id: 'page_bac', name: '백넷', components: [] }]));
    expect(await bacService.post('/api/configure-project', { path: projectDir })).toMatchObject({ status: 'success' });
    // The start point binds automatically: given the device's address, the
    // server binds its Who-Is socket to its own address on that link, and a
    // Linux socket bound to a unicast address hears no broadcast I-Am.
    expect(await bacService.post('/api/configs', { bacnetIpConfig: [{ ip: '0.0.0.0', port: '47808' }] })).toMatchObject({ status: 'success' });
  }, 120000);

  afterAll(async () => {
    await bacService?.stop();
    net?.close();
  });

  async function openDevices(theme: 'dark' | 'light'): Promise<Page> {
    const page = await openDesktop(browser, bacService, BAC_PROJECT, { theme });
    await openMenuItem(page, '도구(T)', 'tools_tag');
    await page.getByRole('button', { name: '태그 탐색' }).click();
    await page.getByRole('tab', { name: 'BACnet 디바이스' }).click();
    await page.getByTestId('bacnet-devices').waitFor();
    return page;
  }

  it('finds the device by Who-Is, downloads its objects, registers two as tags and keeps the device in the settings', async () => {
    const page = await openDevices('dark');
    await page.getByRole('button', { name: 'BACnet 네트워크 디바이스 탐색 (Who-Is)' }).click();
    const device = page.locator('[data-testid=whois-devices] tr[data-device="1201"]');
    await device.waitFor({ timeout: 20000 });
    expect(await device.textContent()).toContain(DEVICE_IP);

    await device.getByRole('button', { name: '포인트 스캔' }).click();
    const scan = page.getByTestId('point-scan');
    await expect.poll(() => scan.getAttribute('data-state'), { timeout: 40000 }).toBe('done');
    const log = (await page.getByTestId('scan-log').textContent()) ?? '';
    expect(log.split('\n').slice(0, 3)).toEqual(['장치 연결 중...', expect.stringMatching(/^직접 IP: |^라우터 경로: /), '서버가 Object_List를 읽는 동안 진행률이 올라갑니다. 멈춘 것이 아닙니다.']);
    expect(log).toContain('Found 69 I/O points.');
    expect(log).toContain('Download success: AD AD:1, value=21.5');
    await page.screenshot({ path: join(artefactDir(), 'bacnet-scan-dark.png') });
    // Escape closes the scan window alone, and hands its points over.
    await page.keyboard.press('Escape');
    await scan.waitFor({ state: 'detached' });
    expect(await page.getByTestId('bacnet-devices').isVisible()).toBe(true);

    const scanned = page.getByTestId('scanned-points');
    await expect.poll(() => scanned.locator('[data-point]').count()).toBe(69);
    await scanned.locator('[data-point="1201_AD_1"] input').check();
    await scanned.locator('[data-point="1201_AI_3"] input').check();
    await scanned.getByRole('button', { name: '2개 등록' }).click();
    await page.getByText('2개 태그가 등록되었습니다.').waitFor();
    const tags = (await bacService.get('/api/tags?all=true')) as Record<string, Record<string, Record<string, unknown>>>;
    expect(tags.AD?.['1201_AD_1']).toMatchObject({ name: 'Room Setpoint', comm_port: 'bacnet:1201' });
    expect(tags.AI?.['1201_AI_3']).toMatchObject({ name: 'Supply Temp', comm_port: 'bacnet:1201' });
    await expect.poll(() => scanned.getByRole('button', { name: '태그 삭제' }).count()).toBe(2);
    await page.screenshot({ path: join(artefactDir(), 'bacnet-devices-dark.png') });

    // The found device is entered into the channel's settings, then edited.
    await device.getByRole('button', { name: '디바이스 등록' }).click();
    const registered = page.locator('.bac-table').first().locator('tr[data-device="1201"]');
    await registered.waitFor();
    const entries = async () => ((await bacService.get('/api/configs')) as { data: { bacnetIpConfig: Array<Record<string, unknown>> } }).data.bacnetIpConfig;
    expect((await entries()).filter((e) => e.isEndpoint)).toEqual([{ ip: DEVICE_IP, port: '47808', deviceId: '1201', networkNumber: '0', macAddress: '', isEndpoint: true }]);
    await registered.getByRole('button', { name: '편집' }).click();
    await page.getByLabel('networkNumber').fill('7');
    await page.locator('tr[data-editing]').getByRole('button', { name: '저장' }).click();
    await expect.poll(async () => (await entries()).find((e) => e.isEndpoint)?.networkNumber).toBe('7');
    await page.close();
  }, 120000);

  it('draws on the light theme', async () => {
    const page = await openDevices('light');
    await page.getByRole('button', { name: 'BACnet 네트워크 디바이스 탐색 (Who-Is)' }).click();
    await page.locator('[data-testid=whois-devices] tr[data-device="1201"]').waitFor({ timeout: 20000 });
    await page.screenshot({ path: join(artefactDir(), 'bacnet-devices-light.png') });
    await page.close();
  }, 60000);
});
