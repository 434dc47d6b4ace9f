// Signal diagnostics against a real server and a real Modbus slave: the
// device's tags listed good with full health; the CSV report of what is
// shown; a forced poll; the slave stopped and its link's loss reaching the
// communication events; both themes photographed.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, launchBrowser, plantProject, slaveLink } from './harness';
import { openDesktop, openMenuItem } from './desktopHost';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
const PROJECT = 'diag_proj';
const DEVICE_TAGS = ['TEMP', 'HUM', 'FAN'];

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  await service.start();
  await plantProject(service, PROJECT, {
    pages: [{ id: 'page_diag', name: '진단', components: [] }],
    configs: { tcpConfig: [slaveLink(slaves.ports[0], { port_label: 'PLANT' })] },
    tags: [
      { id: 'TEMP', name: '공급 온도', type: 'AI', address: '40043', data_type: 'Int16', comm_port: 'PLANT', unit: '℃' },
      { id: 'HUM', name: '습도', type: 'AI', address: '40044', data_type: 'Int16', comm_port: 'PLANT' },
      { id: 'FAN', name: '팬 운전', type: 'BO', address: '11', data_type: 'Int16', comm_port: 'PLANT' },
    ],
    polled: (v) => Number(v.TEMP) === 42 && Number(v.HUM) === 43 && v.FAN !== undefined,
  });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

async function openDiagnostics(theme: 'dark' | 'light'): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme });
  await openMenuItem(page, '도구(T)', 'tools_tag_diagnostics');
  await page.getByRole('dialog', { name: '실시간 신호 추적 및 진단' }).waitFor();
  return page;
}

const statuses = (page: Page) =>
  page.locator('[data-diag-id]').evaluateAll((rows) => Object.fromEntries(rows.map((r) => [r.getAttribute('data-diag-id'), r.getAttribute('data-status')])));

describe('signal diagnostics', () => {
  it('lists the device tags good, exports them as CSV, and shows the lost link in the events', async () => {
    const page = await openDiagnostics('dark');
    await expect.poll(() => statuses(page), { timeout: 15000 }).toEqual({ TEMP: 'GOOD', HUM: 'GOOD', FAN: 'GOOD' });
    await expect.poll(() => page.getByTestId('diag-health').textContent()).toContain('100%');
    const temp = page.locator('[data-diag-id="TEMP"]');
    await expect.poll(() => temp.textContent()).toContain('42 ℃');
    expect(await temp.textContent()).toContain('정상 (GOOD)');
    expect(await temp.textContent()).toContain('Modbus');
    await page.screenshot({ path: join(artefactDir(), 'diagnostics-dark.png') });

    // The report holds what the filters show: the search narrows it to one row.
    const [all] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '진단 리포트 CSV 내보내기' }).click()]);
    expect(all.suggestedFilename()).toBe(`tag_diagnostics_${new Date().toISOString().slice(0, 10)}.csv`);
    const csv = readFileSync((await all.path())!, 'utf8');
    expect(csv.charCodeAt(0)).toBe(0xfeff);
    const lines = csv.slice(1).trimEnd().split('\r\n');
    expect(lines[0]).toBe('"Tag ID","Name","Group","Type","Value","Unit","Status","Driver","Last Updated"');
    expect(lines.slice(1).map((l) => l.split(',')[0]).sort()).toEqual(DEVICE_TAGS.map((t) => `"${t}"`).sort());
    expect(lines.find((l) => l.startsWith('"TEMP"'))).toMatch(/^"TEMP","공급 온도","AI","AI","42","℃","GOOD \/ 정상 \(GOOD\)","Modbus","\d{4}-/);
    await page.getByPlaceholder('태그 ID, 이름, 설명, 드라이버 검색...').fill('습도');
    const [one] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '진단 리포트 CSV 내보내기' }).click()]);
    expect(readFileSync((await one.path())!, 'utf8').trimEnd().split('\r\n')).toHaveLength(2);
    await page.getByPlaceholder('태그 ID, 이름, 설명, 드라이버 검색...').fill('');

    // A forced poll asks the engine and reads the tags again.
    const [polled] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/api/modbus/force-poll') && r.request().method() === 'POST'),
      page.getByRole('button', { name: '강제 재조회 (Force Poll)' }).click(),
    ]);
    expect(polled.status()).toBe(200);

    // The slave goes away: the link's loss reaches the events tab as a failed "끊김".
    slaves.stop();
    const events = page.getByRole('tab', { name: /^통신 이벤트/ });
    await events.click();
    const lost = page.locator('[data-event-kind="disconnect"]').first();
    await lost.waitFor({ timeout: 20000 });
    expect(await lost.textContent()).toContain(`127.0.0.1:${slaves.ports[0]}`);
    expect(await lost.textContent()).toContain('실패');
    await page.getByRole('button', { name: '실패', exact: true }).click();
    await expect.poll(() => page.locator('[data-event-kind]').count()).toBeGreaterThan(0);
    await page.screenshot({ path: join(artefactDir(), 'diagnostics-events-dark.png') });

    // Its tags keep their last values but go to timeout once no reading came
    // for the loss bound, and are good again when the device answers.
    await page.getByRole('tab', { name: /^태그/ }).first().click();
    await expect
      .poll(() => statuses(page), { timeout: 80000, interval: 2000 })
      .toEqual({ TEMP: 'TIMEOUT', HUM: 'TIMEOUT', FAN: 'TIMEOUT' });
    expect(await temp.textContent()).toContain('42 ℃');
    await page.screenshot({ path: join(artefactDir(), 'diagnostics-lost-dark.png') });
    const port = slaves.ports[0];
    await slaves.start(1, 100, [port]);
    await expect.poll(() => statuses(page), { timeout: 30000, interval: 1000 }).toEqual({ TEMP: 'GOOD', HUM: 'GOOD', FAN: 'GOOD' });
    await page.close();
  }, 180000);

  it('draws on the light theme', async () => {
    const page = await openDiagnostics('light');
    await expect.poll(() => page.locator('[data-diag-id]').count(), { timeout: 15000 }).toBe(3);
    await page.screenshot({ path: join(artefactDir(), 'diagnostics-light.png') });
    await page.getByRole('tab', { name: /^통신 이벤트/ }).click();
    await page.locator('[data-event-kind]').first().waitFor();
    await page.screenshot({ path: join(artefactDir(), 'diagnostics-events-light.png') });
    await page.close();
  });
});
