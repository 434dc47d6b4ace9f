// The nine full-page dashboards against a real server: each page of one
// dashboard takes the page area over and shows its linked tags' live values,
// its equipment states (an alarm on a running pump shown as "경보") and the
// active alarms; the settings panel links a slot in edit mode; a web page
// plug-in runs sandboxed, unable to reach the application's window, its
// desktop bridge or its address, and a non-web address is not loaded.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser, waitFor } from './harness';
import { openDesktop } from './desktopHost';

let service: Service;
let browser: Browser;
const PROJECT = 'dash_proj';
const TYPES = ['cyber', 'matrix', 'dystopia_city', 'building_twin', 'data_core', 'apartment', 'smart_factory', 'tactical_console', 'smart_building'];

const options: Record<string, Record<string, unknown>> = {
  matrix: { metric1Tag: 'D_POWER', metric2Tag: 'D_TEMP', status1Tag: 'PUMP1', status1Label: '급수 펌프', status2Tag: 'FAN1', status2Label: '배기 팬' },
  building_twin: { metric1Tag: 'D_RATE', metric3Tag: 'D_POWER', status1Tag: 'PUMP1', status2Tag: 'FAN1' },
  smart_factory: { metric1Tag: 'D_RATE', metric4Tag: 'PLAN', metric5Tag: 'PROD', metric6Tag: 'DEF', status1Tag: 'PUMP1', status2Tag: 'FAN1' },
  smart_building: { navCount: 3, nav1Label: '기계실', nav1Target: 'page_matrix' },
};

beforeAll(async () => {
  service = new Service();
  await service.start();
  const projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  const pages = TYPES.map((t) => ({
    id: `page_${t}`,
    name: t,
    components: [{ id: `c_${t}`, type: `_native_${t}`, x: 0, y: 0, width: 1920, height: 1080, options: { metric1Tag: 'D_POWER', metric2Tag: 'D_TEMP', ...(options[t] ?? {}) } }],
  }));
  pages.push(
    { id: 'page_web', name: 'web', components: [{ id: 'c_web', type: '_plugin_iframe', x: 0, y: 0, width: 1920, height: 1080, url: '__PROBE__' } as never] },
    { id: 'page_js', name: 'js', components: [{ id: 'c_js', type: '_plugin_iframe', x: 0, y: 0, width: 1920, height: 1080, url: 'javascript:alert(1)' } as never] },
  );
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify(pages).replace('__PROBE__', `${service.webUrl}/plugin-probe.html`));
  writeFileSync(
    join(projectDir, 'alarms.alrm'),
    JSON.stringify([{ id: 'alarm_pump', name: '펌프 과부하', tagName: 'PUMP1', condition: '>', threshold: 0, severity: '위험', message: '급수 펌프 과부하', enabled: true, holdSeconds: 0 }]),
  );
  expect(await service.post('/api/configure-project', { path: projectDir })).toMatchObject({ status: 'success' });
  const tag = (id: string, value: string) => ({ id, name: id, type: 'VA', address: 'VA:virtual', value });
  const tags = [tag('D_POWER', '0'), tag('D_TEMP', '0'), tag('D_RATE', '0'), tag('PLAN', '0'), tag('PROD', '0'), tag('DEF', '0'), tag('PUMP1', '0'), tag('FAN1', '0')];
  expect(await service.post('/api/tags', { tags })).toMatchObject({ status: 'success' });
  const values: Record<string, string> = { D_POWER: '1234.5', D_TEMP: '21.25', D_RATE: '87.5', PLAN: '200', PROD: '190', DEF: '4', PUMP1: '1', FAN1: '0' };
  await service.ingest(Object.entries(values).map(([key, value]) => ({ key, value })));
  await waitFor('the values in the cache', async () => Number(((await service.get('/api/tags/cache')) as { values?: Record<string, unknown> }).values?.D_POWER) === 1234.5, 20000);
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function show(page: Page, id: string) {
  await page.locator(`[data-page-id=${id}]`).click();
  await page.locator(`[data-dashboard=_native_${id.slice(5)}]`).waitFor();
}

async function monitor(theme: 'dark' | 'light'): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme });
  await page.evaluate(() => (location.hash = '#/monitor/graphic'));
  await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
  return page;
}

async function shootAll(theme: 'dark' | 'light') {
  const page = await monitor(theme);
  for (const t of TYPES) {
    await show(page, `page_${t}`);
    const board = page.getByTestId('dashboard');
    if (t !== 'smart_building') await expect.poll(() => board.locator('[data-slot="1"]').first().textContent(), { timeout: 15000 }).toMatch(/1,234\.5|87\.5%/);
    await page.screenshot({ path: join(artefactDir(), `energy-dashboard-${t}-${theme}.png`) });
  }
  return page;
}

describe('full-page dashboards', () => {
  it('renders all nine with live slots, states and alarms', async () => {
    const page = await shootAll('dark');
    await show(page, 'page_matrix');
    const board = page.getByTestId('dashboard');
    expect(await board.locator('.dash-metric[data-slot="1"]').textContent()).toBe('TOTAL POWER1,234.5 kW');
    expect(await board.locator('.dash-metric[data-slot="2"]').textContent()).toBe('AVERAGE TEMP21.25 °C');
    // Unlinked slots show "-" whatever their unit.
    expect(await board.locator('.dash-metric[data-slot="3"]').textContent()).toBe('FACILITY HUMIDITY-');
    // The pump runs (1) but has an active alarm: "경보"; the fan at 0 is stopped.
    await expect.poll(() => board.locator('[data-status-slot="1"]').textContent(), { timeout: 15000 }).toBe('급수 펌프경보');
    expect(await board.locator('[data-status-slot="2"]').textContent()).toBe('배기 팬정지');
    expect(await board.getByTestId('dash-alarm-count').textContent()).toMatch(/^경보 1 · 미확인 1$/);

    await show(page, 'page_smart_factory');
    expect(await page.getByTestId('dash-plan').textContent()).toBe('달성률: 95.0%');
    expect(await page.getByTestId('dash-defect').textContent()).toBe('불량률 2.1%');
    await show(page, 'page_building_twin');
    expect(await page.locator('.dash-metric[data-slot="1"]').textContent()).toBe('NVR STATUS87.5%');
    expect(await page.getByTestId('dash-shares').textContent()).toBe('운전 0% · 정지 50% · 경보 50% · 모름 0%');
    await show(page, 'page_cyber');
    expect(await page.getByTestId('dash-level').textContent()).toBe('위험');

    await show(page, 'page_smart_building');
    const hub = page.getByTestId('dashboard');
    expect(await hub.getByTestId('hub-alarm-button').getAttribute('class')).toContain('pulsing');
    expect(await hub.locator('[data-nav]').allTextContents()).toEqual(['기계실', 'Empty Slot', 'Empty Slot']);
    expect(await hub.textContent()).toContain('[경보] 급수 펌프 과부하');
    await hub.locator('[data-nav="1"]').click();
    await page.locator('[data-dashboard=_native_matrix]').waitFor();
    await page.close();
  }, 180000);

  it('renders all nine on the light theme', async () => {
    const page = await shootAll('light');
    await page.close();
  }, 120000);

  it('links a slot in the settings panel of edit mode, marking a tag the project lacks', async () => {
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark' });
    await page.evaluate(() => (location.hash = '#/edit/graphic'));
    await show(page, 'page_data_core');
    const title = page.getByTestId('dash-title');
    expect(await title.getAttribute('title')).toBe('클릭하여 설정 패널 열기');
    await title.click();
    const panel = page.getByRole('dialog', { name: '대시보드 속성 설정' });
    await panel.locator('input[name=metric3Tag]').fill('NO_SUCH_TAG');
    expect(await panel.locator('[data-missing-tag=metric3Tag]').textContent()).toBe('프로젝트에 없는 태그입니다.');
    await panel.locator('input[name=metric3Tag]').fill('D_TEMP');
    await panel.locator('input[name=metric3Label]').fill('실내 온도');
    await panel.locator('input[name=metric3Unit]').fill('℃');
    expect(await panel.locator('[data-missing-tag]').count()).toBe(0);
    await page.screenshot({ path: join(artefactDir(), 'energy-dashboard-settings-dark.png') });
    await panel.getByRole('button', { name: '저장' }).click();
    await expect.poll(() => page.locator('.dash-metric[data-slot="3"]').textContent(), { timeout: 5000 }).toMatch(/^실내 온도/);
    // Monitoring reads the linked tag live.
    await page.evaluate(() => (location.hash = '#/monitor/graphic'));
    await expect.poll(() => page.locator('.dash-metric[data-slot="3"]').textContent(), { timeout: 10000 }).toBe('실내 온도21.25 ℃');
    await page.close();
  }, 60000);

  it('runs a web page plug-in sandboxed: no application window, no bridge, no top navigation; only web addresses', async () => {
    const page = await monitor('dark');
    // The probe is served from the application's own origin, so only the sandbox keeps it out.
    await page.route('**/plugin-probe.html', (route) =>
      route.fulfill({
        contentType: 'text/html',
        body: `<!doctype html><body>probe<script>
          const r = {};
          try { r.top = String(window.top.document.title); } catch (e) { r.top = 'blocked'; }
          try { r.bridge = typeof window.top.__ombrelHost; } catch (e) { r.bridge = 'blocked'; }
          try { r.port = String(window.parent.__SCADA_BACKEND_PORT__); } catch (e) { r.port = 'blocked'; }
          try { localStorage.getItem('scada_theme'); r.storage = 'open'; } catch (e) { r.storage = 'blocked'; }
          parent.postMessage({ probe: r }, '*');
          setTimeout(() => { try { window.top.location.href = 'about:blank#escaped'; } catch (e) {} }, 100);
        </script></body>`,
      }),
    );
    const url = page.url();
    await page.evaluate(() => {
      (window as unknown as { probe: unknown }).probe = null;
      window.addEventListener('message', (e) => ((window as unknown as { probe: unknown }).probe = (e.data as { probe: unknown }).probe));
    });
    await page.locator('[data-page-id=page_web]').click();
    const frame = page.getByTestId('plugin-frame');
    await frame.waitFor();
    expect(await frame.getAttribute('sandbox')).not.toContain('allow-same-origin');
    const probe = await waitFor('the probe’s report', () => page.evaluate(() => (window as unknown as { probe: Record<string, string> | null }).probe));
    expect(probe).toEqual({ top: 'blocked', bridge: 'blocked', port: 'blocked', storage: 'blocked' });
    await page.waitForTimeout(500);
    expect(page.url()).toBe(url);
    await page.screenshot({ path: join(artefactDir(), 'energy-plugin-frame-dark.png') });

    await page.locator('[data-page-id=page_js]').click();
    await page.getByTestId('plugin-refused').waitFor();
    expect(await page.getByTestId('plugin-frame').count()).toBe(0);
    await page.close();
  }, 60000);
});
