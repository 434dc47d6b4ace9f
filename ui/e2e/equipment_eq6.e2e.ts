// The types drawn when a page holds them (outside the palette) against a real
// server: the full plant diagrams and the site map, the overview panels, the
// symbols and older text types, and the older equipment names; each group's
// page saved and reopened identical, and in monitoring, in the light and the
// dark theme, values ingested through the server move the drawings (running,
// stopped, fault, levels), with a screenshot per group and theme.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';
import { canvasNodes, canvasPoint, drawnStates, pageButton } from './canvasProbe';
import { openDesktop } from './desktopHost';

let service: Service;
let browser: Browser;
let projectDir: string;
const PROJECT = 'equipment_proj';

type Item = [type: string, w: number, h: number, tags: Record<string, string>, extra?: Record<string, unknown>];

const RUN = { sts: 'EQ_RUN' };
const RUN_VAL = { sts: 'EQ_RUN', val: 'EQ_VAL' };
const RUN_LVL = { sts: 'EQ_RUN', val: 'EQ_LVL' };
const FAULTY = { sts: 'EQ_RUN', val: 'EQ_VAL', alarm: 'EQ_ALM' };

const GROUPS: Array<[name: string, items: Item[]]> = [
  ['급수 계통도', [['WaterTankPIDFull', 1280, 680, RUN_LVL]]],
  ['배수 계통도', [['DrainagePIDFull', 1280, 680, RUN_LVL]]],
  ['환기 계통도', [['VentilationPIDFull', 1280, 680, RUN_LVL]]],
  ['난방 계통도', [['HeatingPIDFull', 1280, 680, RUN_VAL]]],
  ['냉동기 계통도', [['ChillerPIDFull', 1280, 680, { sts: 'EQ_RUN', val: 'EQ_CHW' }]]],
  ['종합 배치도', [['ComprehensiveMapFull', 1500, 800, RUN_VAL]]],
  [
    '패널',
    [
      ['OutdoorComp', 240, 120, RUN],
      ['OutdoorCompGraph', 260, 170, RUN],
      ['ReturnTempComp', 240, 120, RUN],
      ['SavingsCommon', 240, 120, RUN],
      ['SavingsZone', 240, 120, RUN],
      ['HeatingSavings', 240, 120, { sts: 'EQ_STOP' }],
      ['ZoneHeating', 240, 120, RUN_VAL],
      ['ZoneWater', 240, 120, RUN_VAL],
      ['ZoneHVAC', 240, 120, RUN_VAL],
      ['MainHeaderTable', 240, 120, RUN_VAL],
      ['MainControlSimple', 220, 110, FAULTY],
      ['MainGraphComplex', 260, 170, RUN_LVL],
      ['MainWaterStatus', 240, 150, RUN_LVL],
    ],
  ],
  [
    '심볼',
    [
      ['SymbolShape', 80, 60, RUN_VAL],
      ['SymbolStatusTable', 200, 110, RUN_VAL],
      ['SymbolCompGraph', 200, 140, RUN],
      ['SymbolTankStatus', 200, 130, RUN_LVL],
      ['SymbolUnitGrid', 220, 140, RUN],
      ['ShapePath', 100, 80, {}, { points: 'M 0,80 L 50,0 L 100,80', style: { backgroundColor: '#0ea5e9', strokeColor: '#0369a1' } }],
      ['LineText', 100, 50, { val: 'EQ_VAL' }],
      ['ValueText', 100, 50, { val: 'EQ_VAL' }],
      ['TempText', 100, 50, { val: 'EQ_CHW' }],
      ['Thermometer', 80, 80, { val: 'EQ_CHW' }],
      ['AirSensor', 80, 100, { val: 'EQ_CHW' }],
      ['PipeLine', 160, 20, { val: 'EQ_VAL' }, { points: 'M0,0 L160,0', style: { strokeColor: '#94a3b8', strokeWidth: 6, lineType: 'solid' }, animations: { type: 'flow' } }],
    ],
  ],
  [
    '이전 설비',
    [
      ['Boiler3D', 120, 200, { sts: 'EQ_RUN', temp: 'EQ_CHW' }],
      ['HeatExchanger', 100, 70, FAULTY],
      ['HeatExchanger3D', 100, 70, RUN_VAL],
      ['Chiller3D', 160, 100, FAULTY],
      ['AbsorptionChiller3D', 160, 110, RUN_VAL],
      ['CoolingTower3D', 110, 120, RUN],
      ['Pump3D', 60, 60, RUN_VAL],
      ['SumpTank', 220, 170, { val: 'EQ_LVL', sts: 'EQ_RUN', val2: 'EQ_STOP' }],
      ['AHU3D', 160, 90, RUN_VAL],
      ['Valve3D', 60, 60, RUN_VAL],
      ['Fan3D', 80, 80, RUN_VAL],
    ],
  ],
];

const idOf = (g: number, i: number) => `eq6_${g}_${i}`;

function groupPages(): Array<{ id: string; name: string; components: Array<Record<string, unknown>> }> {
  return GROUPS.map(([name, items], g) => {
    let x = 40;
    let y = 40;
    let row = 0;
    const components = items.map(([type, w, h, tags, extra], i) => {
      if (x + w > 1880) {
        x = 40;
        y += row + 60;
        row = 0;
      }
      const c = { id: idOf(g, i), type, x, y, width: w, height: h, label: type, name: type, showLabel: w < 1000, tags, style: {}, ...extra };
      x += w + 50;
      row = Math.max(row, h);
      return c;
    });
    return { id: `page_eq6_${g}`, name, components };
  });
}

const TAGS = ['EQ_RUN', 'EQ_STOP', 'EQ_ALM', 'EQ_VAL', 'EQ_LVL', 'EQ_CHW'];

beforeAll(async () => {
  service = new Service();
  await service.start();
  projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify(groupPages()));
  browser = await launchBrowser();
  // Signing in with the project switches the server to the project's database: the tags go there.
  await (await desktopPage('dark')).close();
  expect(await service.post('/api/tags', { tags: TAGS.map((key) => ({ key, name: key, type: 'AI', value: '0' })) })).toMatchObject({ status: 'success' });
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function desktopPage(theme: 'light' | 'dark', deviceScaleFactor = 1): Promise<Page> {
  return openDesktop(browser, service, PROJECT, { theme, deviceScaleFactor });
}

/** The texts a component draws under a name (readouts, value texts). */
function namedTexts(page: Page, id: string, name: string): Promise<string[]> {
  return page.evaluate(
    ([cid, nm]) => {
      type N = { text(): string };
      const K = (window as unknown as { Konva: { stages: Array<{ findOne(sel: string): { find(sel: string): N[] } | undefined }> } }).Konva;
      return K.stages[K.stages.length - 1].findOne(`#${cid}`)?.find(`.${nm}`).map((n) => n.text()) ?? [];
    },
    [id, name],
  );
}

async function ingest(values: Record<string, number>): Promise<void> {
  expect(await service.ingest(Object.entries(values).map(([key, v]) => ({ key, type: 'AI', value: String(v) })))).toMatchObject({ status: 'success' });
}

const FIRST = { EQ_RUN: 1, EQ_STOP: 0, EQ_ALM: 0, EQ_VAL: 45, EQ_LVL: 62.5, EQ_CHW: 7.5 };
const SECOND = { EQ_RUN: 0, EQ_STOP: 0, EQ_ALM: 1, EQ_VAL: 20, EQ_LVL: 95, EQ_CHW: 12 };

// The drawn state of components after the first and the second values.
const EXPECT: Array<[group: number, item: number, first: string, second: string]> = [
  [0, 0, 'running 62.5', 'stopped 95'],
  [1, 0, 'running 62.5', 'stopped 95'],
  [2, 0, 'running 62.5', 'stopped 95'],
  [3, 0, 'running', 'stopped'],
  [4, 0, 'running', 'stopped'],
  [5, 0, 'running', 'stopped'],
  [6, 0, 'running', 'stopped'],
  [6, 5, 'stopped', 'stopped'],
  [6, 8, 'running', 'stopped'],
  [6, 10, 'running', 'fault'],
  [6, 11, 'running 62.5', 'stopped 95'],
  [6, 12, 'running 62.5', 'stopped 95'],
  [7, 0, 'running', 'stopped'],
  [7, 3, 'running 62.5', 'stopped 95'],
  [8, 0, 'running', 'stopped'],
  [8, 1, 'running', 'fault'],
  [8, 3, 'running', 'fault'],
  [8, 6, 'running', 'stopped'],
  [8, 7, 'normal 62.5', 'alarm 95'],
];


/** The part of the canvas the group's components use. */
async function shoot(page: Page, g: number, file: string): Promise<void> {
  const comps = groupPages()[g].components as Array<{ x: number; y: number; width: number; height: number }>;
  const right = Math.min(1920, Math.max(...comps.map((c) => c.x + c.width)) + 40);
  const bottom = Math.min(1080, Math.max(...comps.map((c) => c.y + c.height)) + 40);
  const box = (await page.getByTestId('page-canvas').locator('canvas').first().boundingBox())!;
  await page.screenshot({ path: join(artefactDir(), file), clip: { x: box.x, y: box.y, width: (box.width * right) / 1920, height: (box.height * bottom) / 1080 } });
}

const saved = () => readFileSync(join(projectDir, 'pages.spg'), 'utf8');

describe('types drawn when a page holds them', () => {
  it('saves the group pages and reopens them unchanged', async () => {
    const page = await desktopPage('dark');
    await page.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    const first = saved();
    const pages = JSON.parse(first) as Array<{ name: string; components: Array<{ id: string; type: string; x: number; y: number; tags: unknown }> }>;
    expect(pages.map((p) => [p.name, p.components.map((c) => c.type)])).toEqual(GROUPS.map(([n, items]) => [n, items.map((i) => i[0])]));
    await page.close();

    const again = await desktopPage('light');
    for (const [g, [name]] of GROUPS.entries()) {
      await pageButton(again, name).click();
      await expect.poll(() => canvasNodes(again)).toEqual(pages[g].components.map((c) => [c.id, c.type, c.x, c.y]));
    }
    await again.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await again.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    expect(saved()).toBe(first);
    await again.close();
  });

  it.each(['dark', 'light'] as const)('follows ingested values in monitoring on the %s theme, one screenshot per group', async (theme) => {
    const page = await desktopPage(theme);
    await page.getByRole('button', { name: '감시 모드' }).click();
    await page.locator('.app.monitor').waitFor();
    await ingest(FIRST);
    for (const [g, [name]] of GROUPS.entries()) {
      await pageButton(page, name).click();
      for (const [eg, i, want] of EXPECT) if (eg === g) await expect.poll(async () => (await drawnStates(page))[idOf(g, i)], { timeout: 10000 }).toBe(want);
      await shoot(page, g, `equipment-eq6-${g + 1}-${name}-${theme}.png`);
    }
    // A click on the drainage diagram opens it over the whole page; a second click closes it.
    await pageButton(page, '배수 계통도').click();
    // The click goes to the drawn diagram, not to the page still being laid out.
    await expect.poll(async () => (await drawnStates(page))[idOf(1, 0)], { timeout: 10000 }).toBe('running 62.5');
    const fullViews = () => page.evaluate(() => (window as unknown as { Konva: { stages: Array<{ find(sel: string): unknown[] }> } }).Konva.stages.at(-1)!.find('.full-view').length);
    const { x: cx, y: cy } = await canvasPoint(page, 40 + 640, 40 + 340);
    await page.mouse.click(cx, cy);
    await expect.poll(fullViews).toBe(1);
    await expect.poll(async () => (await drawnStates(page))[`${idOf(1, 0)}__full`]).toBe('running 62.5');
    await page.waitForTimeout(300);
    await page.getByTestId('page-canvas').screenshot({ path: join(artefactDir(), `equipment-eq6-2-배수 계통도-full-${theme}.png`) });
    await page.mouse.click(cx, cy);
    await expect.poll(fullViews).toBe(0);

    // The readouts of the diagrams show the ingested value.
    await pageButton(page, '냉동기 계통도').click();
    await expect.poll(() => namedTexts(page, idOf(4, 0), 'readout-value'), { timeout: 10000 }).toContain('7.5℃');
    await ingest(SECOND);
    for (const [g, [name]] of GROUPS.entries()) {
      await pageButton(page, name).click();
      for (const [eg, i, , want] of EXPECT) if (eg === g) await expect.poll(async () => (await drawnStates(page))[idOf(g, i)], { timeout: 10000 }).toBe(want);
      if (theme === 'dark') await shoot(page, g, `equipment-eq6-${g + 1}-${name}-${theme}-2.png`);
    }
    await pageButton(page, '냉동기 계통도').click();
    await expect.poll(() => namedTexts(page, idOf(4, 0), 'readout-value'), { timeout: 10000 }).toContain('12.0℃');
    await page.close();
  });
});
