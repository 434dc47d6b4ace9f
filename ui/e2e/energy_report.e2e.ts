// The energy report, the tariff, the building energy dashboard (in its own
// pop-out window) and the site comparison against a real server whose meter
// counts ingested energy: the page shows the report route's numbers, the
// workbook holds them, a tariff the server refuses is shown by field and not
// stored, and the dashboard badges usage over its target.
import { join } from 'node:path';
import ExcelJS from 'exceljs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser, plantProject, waitFor } from './harness';
import { installDesktopHost, openDesktop } from './desktopHost';

let service: Service;
let browser: Browser;
const PROJECT = 'report_proj';
type Report = { month: string; priced: boolean; current: { kwh: { offpeak: number; mid: number; peak: number; total: number }; totalWon: number | null }; shedCount: number };

beforeAll(async () => {
  service = new Service();
  await service.start();
  await plantProject(service, PROJECT, {
    pages: [{ id: 'page_r', name: '보고', components: [] }],
    tags: [
      { id: 'pm_SITE_1_kw', name: '본관 유효전력', type: 'VA', address: 'VA:virtual', value: '0', bemsCategory: 'lighting' },
      { id: 'pm_SITE_1_kwh', name: '본관 누적 유효전력량', type: 'VA', address: 'VA:virtual', value: '0' },
    ],
  });
  expect(await service.post('/api/energy/meters', { meters: [{ meterKey: 'pm_SITE_1', equipment: '본관', system: '전등', zone: 'B1', category: 'lighting' }] })).toMatchObject({ status: 'success' });
  // The meter's counter climbs 2 kWh a second while it draws 40 kW.
  let kwh = 1000;
  await waitFor('energy counted in the report', async () => {
    kwh += 2;
    await service.ingest([
      { key: 'pm_SITE_1_kwh', value: String(kwh) },
      { key: 'pm_SITE_1_kw', value: '40' },
    ]);
    const r = (await service.get('/api/energy/report')) as Report;
    return r.current?.kwh?.total >= 6;
  }, 60000);
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

const koNum = (v: number, max = 1) => v.toLocaleString('ko-KR', { maximumFractionDigits: max });

async function openRoute(route: string, theme: 'dark' | 'light', mode = 'edit'): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme });
  await page.evaluate(([m, r]) => (location.hash = `#/${m}/${r}`), [mode, route]);
  return page;
}

describe('energy report, dashboard and sites', () => {
  it('shows the report route’s numbers, saves the workbook, and keeps a refused tariff out', async () => {
    const page = await openRoute('energy-report', 'dark');
    await page.getByTestId('energy-report').waitFor();
    const tariffBefore = await service.get('/api/energy/tariff');
    // A band hour the server refuses: shown at its field, nothing stored, the edits kept.
    const form = page.getByTestId('tariff-form');
    await form.locator('input[name=peakWon]').fill('200');
    await form.locator('input[name=offpeakHours]').fill('24-8');
    await form.getByRole('button', { name: '요금 저장' }).click();
    await expect.poll(() => form.locator('[data-error-for=offpeakHours]').textContent()).toBe('경부하 시간대는 0~23시에서 시작해 다른 시각에 끝나야 합니다.');
    expect(await service.get('/api/energy/tariff')).toEqual(tariffBefore);
    expect(await form.locator('input[name=peakWon]').inputValue()).toBe('200');
    await form.locator('input[name=offpeakHours]').fill('22~8');
    await form.locator('input[name=midWon]').fill('100');
    await form.locator('input[name=offpeakWon]').fill('60');
    await form.getByRole('button', { name: '요금 저장' }).click();
    await form.getByText('요금 설정을 저장했습니다.').waitFor();
    expect(((await service.get('/api/energy/tariff')) as { tariff: Record<string, unknown> }).tariff).toMatchObject({ peakWon: 200, midWon: 100, offpeakWon: 60, offpeakHours: [[22, 8]] });

    // The cards are the route's numbers for this month (the save read the report again).
    const month = await page.locator('input[name=month]').inputValue();
    const r = (await service.get(`/api/energy/report?month=${month}`)) as Report;
    expect(r.priced).toBe(true);
    const card = (k: string) => page.locator(`[data-card=${k}] strong`).textContent();
    await expect.poll(() => card('total')).toBe(`${koNum(r.current.kwh.total)} kWh`);
    expect(await card('offpeak')).toBe(`${koNum(r.current.kwh.offpeak)} kWh`);
    expect(await card('mid')).toBe(`${koNum(r.current.kwh.mid)} kWh`);
    expect(await card('peak')).toBe(`${koNum(r.current.kwh.peak)} kWh`);
    expect(await card('won')).toBe(`${koNum(r.current.totalWon ?? 0, 0)}원`);
    expect(await page.getByTestId('report-groups').textContent()).toContain('전등');
    await page.screenshot({ path: join(artefactDir(), 'energy-report-dark.png'), fullPage: true });
    // Printed, the report stands alone: no menu bar, no buttons, no tariff form.
    await page.emulateMedia({ media: 'print' });
    expect(await page.locator('.menubar').evaluate((e) => getComputedStyle(e).visibility)).toBe('hidden');
    expect(await page.getByRole('button', { name: '엑셀 저장' }).isVisible()).toBe(false);
    expect(await page.getByTestId('tariff-form').isVisible()).toBe(false);
    expect(await page.locator('[data-card=total]').isVisible()).toBe(true);
    await page.screenshot({ path: join(artefactDir(), 'energy-report-print.png') });
    await page.emulateMedia({ media: 'screen' });

    const [dl] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '엑셀 저장' }).click()]);
    expect(dl.suggestedFilename()).toBe(`절감_${month}.xlsx`);
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.readFile((await dl.path())!);
    expect(wb.worksheets.map((w) => w.name)).toEqual(['월간', '계통구역']);
    const rows = new Map<string, unknown>();
    wb.getWorksheet('월간')!.eachRow((row) => rows.set(String(row.getCell(1).value), row.getCell(2).value));
    expect(rows.get('월')).toBe(month);
    expect(rows.get('합계 kWh')).toBeCloseTo(r.current.kwh.total, 6);
    expect(rows.get('예상 요금(원)')).toBeCloseTo(r.current.totalWon ?? 0, 6);
    expect(rows.get('피크 차단 횟수')).toBe(r.shedCount);
    const groups: unknown[][] = [];
    wb.getWorksheet('계통구역')!.eachRow((row) => groups.push([row.getCell(1).value, row.getCell(2).value]));
    expect(groups).toEqual([['계통', '구역'], ['전등', 'B1']]);
    await page.close();
  }, 120000);

  it('shows the dashboard in the "popout_bems" window and badges usage over its target', async () => {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.addInitScript(() => localStorage.setItem('scada_theme', 'dark'));
    await installDesktopHost(page, service.core, join(service.home, 'Documents', 'Ombrel', 'projects'));
    await page.addInitScript(() => ((window as unknown as Record<string, unknown>).__OMBREL_WINDOW_LABEL__ = 'popout_bems'));
    await page.goto(`${service.webUrl}/index.html`);
    const board = page.locator('[data-window-view=bems]').getByTestId('bems');
    await board.waitFor();
    const d = ((await service.get('/api/bems/dashboard')) as { data: { monthKwh: number; meterCount: number } }).data;
    expect(d.meterCount).toBe(1);
    await expect.poll(() => board.locator('[data-card=month] strong').textContent()).toMatch(/^[\d,.]+ kWh$/);
    // A target of half the month's usage so far: badged over.
    await board.getByRole('button', { name: '목표·단가 설정' }).click();
    const target = Math.max(1, Math.floor(d.monthKwh / 2));
    await board.locator('input[name=target_power]').fill(String(target));
    await board.locator('input[name=unit_price]').fill('120');
    await board.getByTestId('bems-settings').getByRole('button', { name: '저장' }).click();
    const badge = board.getByTestId('bems-usage-badge');
    await badge.waitFor({ timeout: 15000 });
    expect(await badge.getAttribute('data-over')).toBe('true');
    expect(await badge.textContent()).toMatch(/^목표의 [\d,]+\.\d%$/);
    expect(await board.locator('[data-category=lighting]').textContent()).toContain('조명');
    await page.screenshot({ path: join(artefactDir(), 'energy-bems-popout-dark.png') });
    await page.close();
  }, 60000);

  it('draws the dashboard, the report and the sites on the light theme', async () => {
    const page = await openRoute('bems', 'light', 'monitor');
    await page.getByTestId('bems').locator('[data-card=cost]').waitFor();
    await page.screenshot({ path: join(artefactDir(), 'energy-bems-light.png') });
    await page.evaluate(() => (location.hash = '#/monitor/energy-report'));
    await page.locator('[data-card=total]').waitFor();
    await page.screenshot({ path: join(artefactDir(), 'energy-report-light.png') });
    await page.evaluate(() => (location.hash = '#/monitor/sites'));
    const sites = (await service.get('/api/sites/summary')) as { sites: Array<{ name: string }> };
    if (sites.sites.length === 0) await page.getByText('프로젝트 데이터베이스가 없습니다.').waitFor();
    else await expect.poll(() => page.locator('[data-site]').count()).toBe(sites.sites.length);
    await page.screenshot({ path: join(artefactDir(), 'energy-sites-light.png') });
    await page.close();
  });
});
