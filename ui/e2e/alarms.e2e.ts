// Alarms raised by the server's alarm engine from an ingested value reach
// the page over the alarm stream: notification, sound, clearing, and an
// acknowledgement made in one browser reaching the others.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, launchBrowser, signInOnLan } from './harness';
import { openMenuItem } from './desktopHost';

let service: Service;
let browser: Browser;

beforeAll(async () => {
  service = new Service();
  await service.start();
  // The engine reads the rules of the current project (the default one here).
  const project = join(service.home, 'Documents', 'Ombrel', 'projects', 'default_project');
  mkdirSync(project, { recursive: true });
  writeFileSync(
    join(project, 'alarms.alrm'),
    JSON.stringify([
      {
        id: 'alarm_e2e_1',
        name: '보일러 과열 경보',
        tagName: 'E2E_BOILER',
        condition: '>',
        threshold: 50,
        severity: '위험',
        message: '보일러 과열',
        enabled: true,
        sound: 'siren',
        soundDuration: 30,
        soundRepeatInterval: 10,
        holdSeconds: 0,
      },
    ]),
  );
  await service.post('/api/tags', { tags: [{ key: 'E2E_BOILER', name: '보일러 온도', type: 'AI', value: '20' }] });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

const signIn = (page: Page) => signInOnLan(page, service);

const ackOf = (page: Page, id: string) =>
  page.evaluate((id) => (window as unknown as { __SCADA_ACTIVE_ALARMS__?: Array<{ id: string; ack?: boolean }> }).__SCADA_ACTIVE_ALARMS__?.find((a) => a.id === id)?.ack ?? null, id);

describe('alarms', () => {
  it('an alarm raised on the server shows its notification and starts its sound; clearing stops it', async () => {
    const page = await browser.newPage();
    await signIn(page);
    const bar = page.getByTestId('alarm-bar');
    await bar.waitFor();

    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '80' }]);
    const raised = page.locator('.toast', { hasText: '🚨 경보 발생: 보일러 과열' });
    await raised.waitFor({ timeout: 10000 });
    expect(await raised.locator('.toast-label').textContent()).toBe('위험 경보');
    await expect.poll(() => bar.getAttribute('data-sound')).toBe('siren');
    expect(await page.evaluate(() => (window as unknown as { __SCADA_ACTIVE_ALARMS__?: Array<{ id: string }> }).__SCADA_ACTIVE_ALARMS__?.map((a) => a.id))).toEqual([
      'alarm_e2e_1',
    ]);

    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '10' }]);
    await page.locator('.toast', { hasText: '✅ 경보 해제: 보일러 과열' }).waitFor({ timeout: 10000 });
    await expect.poll(() => bar.getAttribute('data-sound')).toBe('');
    await page.close();
  });

  it('acknowledging an alarm stops its sound and tells the other windows', async () => {
    const page = await browser.newPage();
    await signIn(page);
    const bar = page.getByTestId('alarm-bar');
    await bar.waitFor();
    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '90' }]);
    await expect.poll(() => bar.getAttribute('data-sound'), { timeout: 10000 }).toBe('siren');
    await bar.locator('[data-alarm-id=alarm_e2e_1]').getByRole('button', { name: '확인' }).click();
    await expect.poll(() => bar.getAttribute('data-sound')).toBe('');
    const ack = JSON.parse((await page.evaluate(() => localStorage.getItem('scada_ack_alarm'))) ?? '{}') as { id?: string };
    expect(ack.id).toBe('alarm_e2e_1');
    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '10' }]);
    await page.close();
  });

  it('an acknowledgement made in one browser reaches another browser and survives a reload', async () => {
    // Two contexts share no storage: only the server can carry the mark.
    const first = await (await browser.newContext()).newPage();
    const second = await (await browser.newContext()).newPage();
    await signIn(first);
    await signIn(second);
    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '95' }]);
    for (const page of [first, second]) await expect.poll(() => ackOf(page, 'alarm_e2e_1'), { timeout: 10000 }).toBe(false);
    await expect.poll(() => second.getByTestId('alarm-bar').getAttribute('data-sound'), { timeout: 10000 }).toBe('siren');

    await first.getByTestId('alarm-bar').locator('[data-alarm-id=alarm_e2e_1]').getByRole('button', { name: '확인' }).click();
    await expect.poll(() => ackOf(second, 'alarm_e2e_1'), { timeout: 5000 }).toBe(true);
    await expect.poll(() => second.getByTestId('alarm-bar').getAttribute('data-sound')).toBe('');
    expect(await second.locator('.toast', { hasText: '🚨 경보 발생: 보일러 과열' }).count()).toBe(0);
    expect(await second.getByTestId('alarm-bar').locator('[data-alarm-id=alarm_e2e_1] button').count()).toBe(0);

    await second.reload();
    await second.getByTestId('alarm-bar').waitFor();
    await expect.poll(() => ackOf(second, 'alarm_e2e_1'), { timeout: 10000 }).toBe(true);
    expect(await second.getByTestId('alarm-bar').locator('[data-alarm-id=alarm_e2e_1] button').count()).toBe(0);

    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '10' }]);
    await expect.poll(() => ackOf(second, 'alarm_e2e_1'), { timeout: 10000 }).toBe(null);
    await first.context().close();
    await second.context().close();
  });

  it('an alarm raised again and again keeps one raise toast, which stays until closed, acknowledged or cleared by the history', async () => {
    const page = await (await browser.newContext()).newPage();
    await signIn(page);
    const raised = page.locator('.toast', { hasText: '🚨 경보 발생: 보일러 과열' });
    for (let i = 0; i < 3; i++) {
      await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '85' }]);
      await expect.poll(() => ackOf(page, 'alarm_e2e_1'), { timeout: 10000 }).toBe(false);
      await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '10' }]);
      await expect.poll(() => ackOf(page, 'alarm_e2e_1'), { timeout: 10000 }).toBe(null);
    }
    expect(await raised.count()).toBe(1);
    // The clear toasts go after their 4 s.
    await expect.poll(() => page.locator('.toast', { hasText: '✅ 경보 해제' }).count(), { timeout: 8000 }).toBe(0);
    expect(await raised.count()).toBe(1);

    // Closed by hand it stays closed while the alarm lasts; the alarm history clears it too.
    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '85' }]);
    await expect.poll(() => ackOf(page, 'alarm_e2e_1'), { timeout: 10000 }).toBe(false);
    await raised.locator('.toast-close').click();
    await expect.poll(() => raised.count()).toBe(0);
    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '86' }]);
    await page.waitForTimeout(2500);
    expect(await raised.count()).toBe(0);
    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '10' }]);
    await expect.poll(() => ackOf(page, 'alarm_e2e_1'), { timeout: 10000 }).toBe(null);
    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '85' }]);
    await raised.waitFor({ timeout: 10000 });
    await openMenuItem(page, /^경보\(A\)$/, 'alarm_history');
    await expect.poll(() => raised.count()).toBe(0);
    await page.keyboard.press('Escape');
    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '10' }]);
    await expect.poll(() => ackOf(page, 'alarm_e2e_1'), { timeout: 10000 }).toBe(null);

    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '85' }]);
    await raised.waitFor({ timeout: 10000 });
    await page.getByTestId('alarm-bar').locator('[data-alarm-id=alarm_e2e_1]').getByRole('button', { name: '확인' }).click();
    await expect.poll(() => raised.count()).toBe(0);
    await service.ingest([{ key: 'E2E_BOILER', type: 'AI', value: '10' }]);
    await page.context().close();
  });
});
