// Power meter registration against a real server and a Modbus slave on
// loopback: the form's refusals by field, the tags a meter becomes, their
// polled values in the registered meters, the meter's 15-minute windows, and
// a second registration of the same meter refused before anything is stored.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, launchBrowser, plantProject, slaveLink, tagValues, waitFor } from './harness';
import { openDesktop } from './desktopHost';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
let port = '';
const PROJECT = 'meter_proj';

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 400);
  service = new Service();
  await service.start();
  port = `127.0.0.1:${slaves.ports[0]}`;
  await plantProject(service, PROJECT, {
    pages: [{ id: 'page_m', name: '계량', components: [] }],
    configs: { tcpConfig: [slaveLink(slaves.ports[0])] },
    // A tag that already reads register 40098 of slave 2 on this port.
    tags: [{ id: 'OTHER', name: '다른 태그', type: 'AI', address: '2:40098', comm_port: port }],
  });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

async function openMeters(theme: 'dark' | 'light'): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme });
  await page.evaluate(() => (location.hash = '#/edit/power-meter'));
  await page.getByTestId('power-meter').waitFor();
  return page;
}

const errorOf = (page: Page, field: string) => page.locator(`[data-error-for="${field}"]`);
const cache = () => tagValues(service);
const tagIds = async () => {
  const all = (await service.get('/api/tags?all=true')) as Record<string, Record<string, unknown>>;
  return Object.values(all).flatMap((g) => Object.keys(g));
};

describe('power meter registration', () => {
  it('registers a meter on the slave, polls its tags and fills its windows; refuses it twice', async () => {
    const page = await openMeters('dark');
    await page.getByRole('button', { name: '태그 만들기' }).click();
    await expect.poll(() => errorOf(page, 'model').textContent()).toBe('기종을 고르세요.');
    expect(await errorOf(page, 'port').textContent()).toBe('통신 포트를 고르세요.');

    await page.locator('select[name=model]').selectOption('ADL400');
    await page.locator('select[name=port]').selectOption(port);
    expect(await page.locator('select[name=port] option:checked').textContent()).toBe(`${port} · TCP`);
    await page.locator('input[name=slave]').fill('2');
    await page.locator('input[name=ct]').fill('200/0');
    await page.locator('input[name=name1]').fill('냉동기');
    await expect.poll(() => errorOf(page, 'ct').count()).toBe(1);
    await page.locator('input[name=ct]').fill('200/5');
    // Slave 2 collides with the tag that reads 2:40098 on the same port: refused by field, nothing stored.
    await page.getByRole('button', { name: '태그 만들기' }).click();
    await expect.poll(() => errorOf(page, 'slave').textContent()).toContain('OTHER');
    expect((await tagIds()).filter((id) => id.startsWith('pm_'))).toEqual([]);

    await page.locator('input[name=slave]').fill('1');
    const preview = page.getByTestId('meter-preview');
    await expect.poll(() => preview.locator('tbody tr').count()).toBe(12);
    const key = `pm_127001${slaves.ports[0]}_1`;
    const kwRow = preview.locator('tr', { hasText: `${key}_kw` }).first();
    expect(await kwRow.textContent()).toContain('1:40363');
    expect(await kwRow.textContent()).toContain('x * 0.004');
    await page.screenshot({ path: join(artefactDir(), 'energy-meter-form-dark.png') });

    await page.getByRole('button', { name: '태그 만들기' }).click();
    await page.getByText('태그 12개를 만들었습니다.', { exact: false }).waitFor();
    const ids = await tagIds();
    expect(ids.filter((id) => id.startsWith(key)).sort()).toEqual(['ct', 'hz', 'ia', 'ib', 'ic', 'kw', 'kwh', 'pf', 'pt', 'va', 'vb', 'vc'].map((c) => `${key}_${c}`).sort());

    // The engine reads them after the restart: holding register r holds r.
    await page.getByRole('button', { name: '통신 다시 시작' }).click();
    await waitFor('the meter tags polled', async () => {
      const v = await cache();
      return Number(v[`${key}_va`]) === 9.7 && Number(v[`${key}_ia`]) === 40 && Number(v[`${key}_pf`]) === 11.8;
    }, 40000);
    const row = page.locator(`[data-meter="${key}"]`);
    // The meter's own ratio registers (141, 142) differ from the registered 200/5 and 1.
    await expect.poll(() => row.textContent(), { timeout: 15000 }).toContain('등록 CT 200/5·PT 1 ≠ 계량기 CT 142·PT 141');
    expect(await row.textContent()).toContain('냉동기');
    expect(await row.locator('[data-cell=kw]').textContent()).not.toMatch(/^(-|0)$/);

    // Energy management finds the meter and fills its current window.
    await waitFor('the meter in the energy summary with a window', async () => {
      const s = (await service.get('/api/energy/summary')) as { meters?: Record<string, { current?: { covered_sec?: number } }> };
      return (s.meters?.[key]?.current?.covered_sec ?? 0) > 0;
    }, 60000);

    // The same meter again: refused by field, before anything is stored.
    await page.locator('input[name=name1]').fill('냉동기 2');
    await page.getByRole('button', { name: '태그 만들기' }).click();
    await expect.poll(() => errorOf(page, 'slave').textContent()).toContain(`이미 등록된 계량기입니다: ${key}`);
    await page.screenshot({ path: join(artefactDir(), 'energy-meter-registered-dark.png') });
    await page.close();
  }, 180000);

  it('draws on the light theme', async () => {
    const page = await openMeters('light');
    await page.locator('[data-meter]').first().waitFor();
    await page.locator('select[name=model]').selectOption('ADW210');
    await page.screenshot({ path: join(artefactDir(), 'energy-meter-light.png') });
    await page.close();
  });
});
