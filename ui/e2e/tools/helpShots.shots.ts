// Makes the help dialog's screenshots (src/views/help/shots/*.png) from this
// build's own screens against a real server, so the help shows what the
// program looks like. Run after a visible change to those screens:
//   cd ui && npx vite build --outDir ../svc/dist_ui --emptyOutDir && \
//   OMBREL_SERVICE_BIN=../svc/ombrel-service npx vitest run --config vitest.shots.config.ts
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, launchBrowser, plantProject } from '../harness';
import { openDesktop, openMenuItem } from '../desktopHost';
import { clickCanvas } from '../canvasProbe';

const OUT = join(__dirname, '..', '..', 'src', 'views', 'help', 'shots');
const PROJECT = '도움말 예제';
const VIEWPORT = { width: 1280, height: 760 };

let service: Service;
let browser: Browser;

beforeAll(async () => {
  service = new Service();
  await service.start();
  const ahu = JSON.parse(readFileSync(join(__dirname, '..', '..', 'public', 'templates', 'mechanic-page', '공조기.sgx'), 'utf8')) as { components: unknown[] };
  const tags = [1, 2, 3, 4, 5, 6].flatMap((n) => [
    { key: `AHU.U${n}_STS`, name: `공조기 ${n} 상태`, type: 'DI', value: n % 3 === 0 ? '0' : '1' },
    { key: `AHU.U${n}_VAL`, name: `공조기 ${n} 값`, type: 'AI', value: String(18 + n * 1.7) },
  ]);
  await plantProject(service, PROJECT, {
    pages: [
      { id: 'page_ahu', name: '공조기 1호기', components: ahu.components },
      { id: 'page_pump', name: '급수 펌프', components: [] },
    ],
    tags,
  });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function shot(page: Page, name: string): Promise<void> {
  await page.waitForTimeout(600);
  await page.screenshot({ path: join(OUT, `${name}.png`) });
}


it('photographs the screens the help shows', async () => {
  const page = await openDesktop(browser, service, PROJECT, { theme: 'dark', viewport: VIEWPORT });
  await page.evaluate(() => (location.hash = '#/monitor/graphic'));
  await page.getByText('공조기 1호기').first().waitFor();
  await shot(page, '02_dashboard');

  await page.evaluate(() => (location.hash = '#/monitor/trend'));
  await page.getByRole('button', { name: '샘플 데모 보기' }).click();
  await shot(page, '06_trend');

  await page.evaluate(() => (location.hash = '#/edit/graphic'));
  await page.locator('.menubar > .menu > button', { hasText: /^도구\(T\)$/ }).waitFor();
  await openMenuItem(page, /^도구\(T\)$/, 'tools_comm');
  await shot(page, '03_comm_settings');
  await page.keyboard.press('Escape');

  await openMenuItem(page, /^파일\(F\)$/, 'file_new_page');
  await shot(page, '새감시페이지생성');
  await page.keyboard.press('Escape');

  await openMenuItem(page, /^경보\(A\)$/, 'alarm_settings');
  await page.getByRole('dialog').getByRole('button', { name: '추가', exact: true }).click();
  await shot(page, '알람설정');
  await page.keyboard.press('Escape');

  // The outside-air damper of the drawing: a click in the editor opens its settings.
  await clickCanvas(page, 300, 320);
  await page.locator('[data-testid=component-settings]').waitFor();
  await shot(page, '컴포넌트설정');
  await page.close();
}, 120000);
