// The psychrometric analyser against a real server: an air-handling unit's
// live tags drawn on the chart, the coil figures and the operating mode
// computed from them; a unit without tags falls back to the simulation
// values and marks them; both themes photographed.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';
import { openDesktop } from './desktopHost';
import { analyse, PRESETS, stateText, type Inputs } from '../src/views/psychro/psychroLogic';

let service: Service;
let browser: Browser;
const PROJECT = 'psy_proj';
const LIVE: Record<string, number> = { OA_Temp: 33, OA_Hum: 65, RA_Temp: 25, RA_Hum: 50, SA_Temp: 14, SA_Hum: 95, OA_Damper: 40, Airflow: 9000 };

beforeAll(async () => {
  service = new Service();
  await service.start();
  const projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify([{ id: 'page_1', name: '공조', components: [] }]));
  expect(await service.post('/api/configure-project', { path: projectDir })).toMatchObject({ status: 'success' });
  const tags = Object.entries(LIVE).map(([p, v]) => ({ id: `AHU_10F.${p}`, name: `10F ${p}`, type: 'VA', address: 'virtual', value: String(v) }));
  expect(await service.post('/api/tags', { tags })).toMatchObject({ status: 'success' });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function openAnalyser(theme: 'dark' | 'light', unit: string): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme, viewport: { width: 1500, height: 900 } });
  await page.evaluate((u) => {
    localStorage.setItem('scada_psychrometric_enabled', 'true');
    location.hash = `#/monitor/psychrometric?ahu_id=${u}`;
  }, unit);
  await page.getByTestId('psy-chart').waitFor();
  return page;
}

const v: Inputs = { oaT: 33, oaH: 65, raT: 25, raH: 50, saT: 14, saH: 95, damper: 40, airflow: 9000 };
const want = analyse(v, new Set(['oaT', 'oaH', 'raT', 'raH', 'saT', 'saH', 'damper', 'airflow']));

describe('psychrometric analyser', () => {
  it("draws an air-handling unit's live tags with the coil figures and the mode", async () => {
    const page = await openAnalyser('dark', 'AHU_10F');
    const view = page.getByTestId('psychro');
    await expect.poll(() => view.getAttribute('data-live'), { timeout: 15000 }).toBe('airflow,damper,oaH,oaT,raH,raT,saH,saT');
    const states = await page.getByTestId('psy-states').locator('li').allTextContents();
    expect(states).toEqual([
      `외기 (OA): ${stateText(want.oa)}`,
      `환기 (RA): ${stateText(want.ra)}`,
      `혼합기 (MA): ${stateText(want.ma)}`,
      `급기 (SA): ${stateText(want.sa)}`,
    ]);
    expect(states[2]).toContain('28.2°C');
    expect(await view.getAttribute('data-mode')).toBe('coolDehum');
    expect(await page.getByTestId('psy-mode').textContent()).toContain('하절기 냉방 감습 운전 (Cooling & Dehumidification)');
    const figures = (await page.getByTestId('psy-figures').textContent())!;
    expect(figures).toContain(`❄️ 실시간 냉방 코일부하${Math.abs(want.coil.load).toFixed(1)} kW`);
    expect(figures).toContain(`💧 실시간 코일 제습량${Math.abs(want.coil.moisture).toFixed(2)} kg/h`);
    expect(figures).toContain('외기 댐퍼 개도율: 40%');
    // The four points lie where the chart puts them.
    expect(await page.locator('[data-testid=psy-chart] circle').count()).toBe(4);
    await page.getByTestId('psy-chart').hover({ position: { x: 400, y: 300 } });
    expect(await page.getByTestId('psy-pointer').textContent()).toMatch(/건구온도 [\d.]+°C · 상대습도 \d+% · 절대습도 [\d.]+ g\/kg' · 엔탈피 [\d.]+ kJ\/kg/);
    await page.screenshot({ path: join(artefactDir(), 'psychro-dark.png') });
    await page.close();
  }, 60000);

  it('falls back to the simulation values for a unit without tags, in the light theme', async () => {
    const page = await openAnalyser('light', 'AHU_1F');
    expect(await page.getByTestId('psy-unit').inputValue()).toBe('AHU_1F');
    expect(await page.getByTestId('psychro').getAttribute('data-live')).toBe('');
    expect(await page.getByTestId('psy-states').locator('li').nth(2).textContent()).toBe(`혼합기 (MA): ${stateText(analyse(PRESETS.summer.v, new Set()).ma)} *`);
    await page.getByTestId('psy-unit').selectOption('AHU_10F');
    await expect.poll(() => page.evaluate(() => location.hash)).toBe('#/monitor/psychrometric?ahu_id=AHU_10F');
    await expect.poll(() => page.getByTestId('psychro').getAttribute('data-live'), { timeout: 15000 }).toContain('oaT');
    await page.screenshot({ path: join(artefactDir(), 'psychro-light.png') });

    // A unit added in the settings is stored on the server with the mixed-air tags, and offered.
    await page.getByRole('button', { name: '설정', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: '공조기 설비 및 태그 맵핑 설정' });
    await dialog.getByPlaceholder('설비 ID (예: AHU_2F)').fill('AHU_R1');
    await dialog.getByPlaceholder('설비 이름').fill('옥상 공조기');
    await dialog.getByRole('button', { name: '신규 설비 추가' }).click();
    await page.screenshot({ path: join(artefactDir(), 'psychro-settings-light.png') });
    await dialog.getByRole('button', { name: '설정 저장' }).click();
    await dialog.waitFor({ state: 'detached' });
    const cfg = (await service.get('/api/configs')) as { data: { psychrometricConfig?: Record<string, Record<string, string>> } };
    expect(cfg.data.psychrometricConfig?.AHU_R1).toEqual({
      name: '옥상 공조기', oaTemp: 'AHU_R1.OA_Temp', oaHum: 'AHU_R1.OA_Hum', raTemp: 'AHU_R1.RA_Temp', raHum: 'AHU_R1.RA_Hum',
      saTemp: 'AHU_R1.SA_Temp', saHum: 'AHU_R1.SA_Hum', damper: 'AHU_R1.OA_Damper', airflow: 'AHU_R1.Airflow', maTemp: 'AHU_R1.MA_Temp', maHum: 'AHU_R1.MA_Hum',
    });
    expect(Object.keys(cfg.data.psychrometricConfig ?? {})).toHaveLength(12);
    expect(await page.getByTestId('psy-unit').locator('option', { hasText: '옥상 공조기' }).count()).toBe(1);
    await page.close();
  }, 60000);
});
