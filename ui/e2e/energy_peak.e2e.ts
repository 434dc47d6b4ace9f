// The peak demand view against a real server and a Modbus slave: settings
// refused by the server are shown by field and nothing of them is stored;
// saved settings and a demand spike of ingested meter values show the
// predicted peak and the shed stage, and the load's shed value reaches the
// device; the peak tags are made once.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, launchBrowser, plantProject, readPoint, slaveLink, waitFor } from './harness';
import { openDesktop } from './desktopHost';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
let spike: ReturnType<typeof setInterval> | undefined;
const PROJECT = 'peak_proj';

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  await service.start();
  const port = `127.0.0.1:${slaves.ports[0]}`;
  const tags = [
    // The building's meter, fed by ingested values.
    { id: 'pm_MAIN_1_kw', name: '수전 유효전력', type: 'VA', address: 'VA:virtual', value: '0' },
    { id: 'pm_MAIN_1_kwh', name: '수전 누적 유효전력량', type: 'VA', address: 'VA:virtual', value: '0' },
    // The load to shed: a set point on the device (holding register 50 holds 49).
    { id: 'AHU_SP', name: '공조기 설정', type: 'AO', address: '40050', data_type: 'Int16', comm_port: port },
    { id: 'DOOR', name: '문 상태', type: 'BI', address: '10020', comm_port: port },
  ];
  await plantProject(service, PROJECT, {
    pages: [{ id: 'page_p', name: '피크', components: [] }],
    configs: { tcpConfig: [slaveLink(slaves.ports[0])] },
    tags,
    polled: (v) => Number(v.AHU_SP) === 49,
  });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  if (spike) clearInterval(spike);
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

async function openPeak(theme: 'dark' | 'light', mode: 'edit' | 'monitor'): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme });
  await page.evaluate((m) => (location.hash = `#/${m}/peak`), mode);
  await page.getByTestId('peak-view').waitFor();
  return page;
}

const storedConfig = async () => ((await service.get('/api/peak/config')) as { config: Record<string, unknown> }).config;

describe('peak demand view', () => {
  it('refuses by field, then sheds the load on a demand spike and writes it to the device', async () => {
    const page = await openPeak('dark', 'edit');
    const settings = page.getByTestId('peak-settings');
    await settings.waitFor();
    await settings.locator('label', { hasText: '피크 감시 사용' }).locator('input').check();
    await settings.locator('select[name=mainMeter]').selectOption('pm_MAIN_1');
    await settings.locator('input[name=targetKw]').fill('1000');
    expect(await page.getByTestId('peak-limit-text').textContent()).toBe('한계 = 목표 × (1 − 여유율) = 950.0kW, 주의는 한계의 90% = 855.0kW부터입니다.');
    await settings.locator('input[name=targetKw]').fill('100');
    await settings.locator('label', { hasText: '자동 차단 사용' }).locator('input').check();
    await settings.getByRole('button', { name: '+ 설비 추가' }).click();
    await settings.locator('input[name="load0.name"]').fill('공조기');
    // An input tag is marked.
    await settings.locator('input[name="load0.tagId"]').fill('DOOR');
    await expect.poll(() => settings.locator('[data-mark-for="loads.0.tagId"]').textContent()).toBe('입력 태그(BI)에는 쓰지 않습니다. 출력 태그를 고르세요');
    const offered = await page.locator('#peak-control-tags option').evaluateAll((o) => o.map((x) => (x as HTMLOptionElement).value));
    expect(offered).toContain('AHU_SP');
    expect(offered).not.toContain('DOOR');
    await settings.locator('input[name="load0.tagId"]').fill('AHU_SP');
    await settings.locator('input[name="load0.shedValue"]').fill('7');
    await settings.locator('input[name="load0.kw"]').fill('50');
    // A maximum shed time under a minute is the server's to refuse: shown at the row, nothing stored, the edits kept.
    await settings.locator('tr[data-row="0"] td').nth(5).locator('input').fill('0.5');
    await settings.locator('tr[data-row="0"] td').nth(7).locator('input').fill('0.5');
    await settings.getByRole('button', { name: '설정 저장' }).click();
    await expect.poll(() => settings.locator('[data-error-for="loads.0.minOffSec"]').textContent()).toBe('공조기: 최대 차단 시간은 1분 이상이어야 합니다.');
    expect(await storedConfig()).toMatchObject({ enabled: false, loads: [] });
    expect(await settings.locator('input[name="load0.name"]').inputValue()).toBe('공조기');
    await page.screenshot({ path: join(artefactDir(), 'energy-peak-refused-dark.png'), fullPage: true });

    await settings.locator('tr[data-row="0"] td').nth(5).locator('input').fill('5');
    await settings.locator('tr[data-row="0"] td').nth(7).locator('input').fill('30');
    await settings.getByRole('button', { name: '설정 저장' }).click();
    await settings.getByText('피크 설정을 저장했습니다.').waitFor();
    expect(await storedConfig()).toMatchObject({ enabled: true, mainMeter: 'pm_MAIN_1', targetKw: 100, controlEnabled: true, loads: [{ name: '공조기', tagId: 'AHU_SP', shedValue: 7, kw: 50, maxOffSec: 1800 }] });

    // The meter reports 40 kW, then a spike of 400 kW every second.
    await service.ingest([{ key: 'pm_MAIN_1_kw', value: '40' }]);
    await new Promise((r) => setTimeout(r, 1500));
    spike = setInterval(() => void service.ingest([{ key: 'pm_MAIN_1_kw', value: '400' }]).catch(() => undefined), 1000);
    await expect.poll(() => page.getByTestId('peak-stage').textContent(), { timeout: 30000 }).toBe('초과 예상');
    const predicted = await page.locator('[data-card=predicted] strong').textContent();
    expect(Number(predicted?.replace(/[^\d.]/g, ''))).toBeGreaterThan(95);
    await waitFor('the shed value written to the device', async () => readPoint(slaves.ports[0], 4, 50) === 7, 30000);
    await expect.poll(() => page.locator('[data-load]').first().getAttribute('data-state'), { timeout: 10000 }).toBe('shed');
    expect(await page.locator('[data-load]').first().textContent()).toContain('차단 중');
    await page.locator('[data-testid=peak-log] tr').first().waitFor({ timeout: 25000 });

    // The peak tags: made once, then all there.
    await settings.getByRole('button', { name: '경보·그래픽용 태그 만들기' }).click();
    await settings.getByText('피크 태그 5개를 만들었습니다.').waitFor();
    await settings.getByRole('button', { name: '경보·그래픽용 태그 만들기' }).click();
    await settings.getByText('피크 태그가 이미 모두 있습니다.').waitFor();
    await page.screenshot({ path: join(artefactDir(), 'energy-peak-shed-dark.png'), fullPage: true });
    await page.close();
  }, 180000);

  it('draws on the light theme, read-only in monitoring', async () => {
    const page = await openPeak('light', 'monitor');
    await page.getByText('편집 모드에서만 바꿀 수 있습니다').waitFor();
    await page.locator('[data-load]').first().waitFor();
    await page.screenshot({ path: join(artefactDir(), 'energy-peak-light.png'), fullPage: true });
    await page.close();
  });
});
