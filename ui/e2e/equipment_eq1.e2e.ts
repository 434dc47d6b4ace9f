// The plant equipment of the heat source, refrigeration, tank, pump and
// drainage groups against a real server: one page per group holding every
// type of the group (the older plan-drawing names too), each bound to tags;
// the pages saved and reopened unchanged; in monitoring, values ingested
// through the server move the drawings (running, fault, levels, basins, the
// pumps of a booster set, pit and sump alarms), with a screenshot per group.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';
import { canvasNodes, clickCanvas, drawnStates, pageButton } from './canvasProbe';
import { openDesktop } from './desktopHost';

let service: Service;
let browser: Browser;
let projectDir: string;
const PROJECT = 'equipment_proj';

type Item = [type: string, w: number, h: number, tags: Record<string, string>, extra?: Record<string, unknown>];

// Every type with its placed size and its bindings, by palette group.
const GROUPS: Array<[name: string, items: Item[]]> = [
  [
    '열원설비',
    [
      ['Boiler', 120, 200, { sts: 'BOIL_STS', temp: 'BOIL_TEMP' }],
      ['Hex', 90, 100, {}],
      ['PipeHeatingCoil', 160, 30, { sts: 'COIL_STS' }, { style: { strokeColor: '#94a3b8', strokeWidth: 6, lineType: 'solid' } }],
      ['WaterTankHeatingCoilFull', 200, 140, { sts: 'COIL_STS' }],
      ['HeatExchangerLP', 100, 70, { sts: 'HX_STS', val: 'HX_VAL' }],
    ],
  ],
  [
    '냉동설비',
    [
      ['Chiller', 160, 100, { sts: 'CH_STS', val: 'CH_VAL', alarm: 'CH_ALM' }],
      ['AbsorptionChiller', 160, 110, { sts: 'CH_STS', val: 'CH_VAL' }],
      ['CoolingTower', 110, 120, { sts: 'CT_STS' }],
      ['AbsorptionChiller2D', 160, 100, { sts: 'CH_STS', alarm: 'CH_ALM' }],
      ['AbsorptionChillerIsometric', 170, 130, { sts: 'CH_STS' }],
      ['CoolingTower2D', 100, 120, { sts: 'CT_STS' }],
      ['CoolingTowerIsometric', 130, 130, { sts: 'CT_STS' }],
    ],
  ],
  [
    '수조설비',
    [
      ['WaterReservoirAB', 220, 140, { val: 'TANK_A', val2: 'TANK_B' }, { tankMode: 'dual' }],
      ['WaterTank', 120, 110, { val: 'TANK_A' }],
      ['HighTank', 100, 130, { lvl: 'TANK_L' }],
      ['FireTank', 120, 100, { lvl: 'TANK_L' }],
      ['Tank', 80, 120, { lvl: 'TANK_L' }],
      ['FireTank3D', 200, 160, { val: 'TANK_A' }],
      ['SepticTank3D', 240, 140, { sts: 'PUMP_STS' }],
      ['FireWaterTankLP', 120, 90, { val: 'TANK_A' }],
      ['SepticTankLP', 150, 80, { val: 'TANK_B' }],
      ['WaterTank3D', 540, 365, { val: 'TANK_A', val2: 'TANK_B' }, { tankMode: 'dual' }],
    ],
  ],
  [
    '펌프설비',
    [
      ['CentrifugalPump', 90, 60, { sts: 'PUMP_STS' }],
      ['MultistagePump', 60, 110, { sts: 'PUMP_STS' }],
      ['BoosterPump', 220, 130, { sts: 'PUMP_STS', sts2: 'PUMP_STS2', sts3: 'PUMP_STS3' }],
      ['BoosterPumpDetailed', 300, 180, { sts: 'PUMP_STS', sts2: 'PUMP_STS2', sts3: 'PUMP_STS3' }, { pumpCount: 2 }],
      ['DrainPump', 60, 90, { sts: 'PUMP_STS' }],
      ['InlinePump2D', 60, 80, { sts: 'PUMP_STS' }],
      ['DrainagePit', 160, 140, { sts: 'PUMP_STS', alarm: 'PIT_ALM' }, { usePumpSts: true }],
      ['SumpTank3DStandalone', 220, 170, { val: 'SUMP_LVL', sts: 'PUMP_STS', val2: 'PUMP_STS2' }],
      ['Pump', 60, 60, { sts: 'PUMP_STS', val: 'PUMP_HZ', alarm: 'PUMP_ALM' }],
      ['CircPump', 70, 60, { sts: 'PUMP_STS' }],
      ['WellPump', 50, 110, { sts: 'PUMP_STS' }],
      ['SumpPump', 60, 90, { sts: 'PUMP_STS' }],
      ['DrainPumpAnimated', 60, 90, { sts: 'PUMP_STS' }],
    ],
  ],
  [
    '배수설비',
    [
      ['SewagePackage', 180, 120, { alarm: 'SEW_ALM' }],
      ['SewagePackage', 180, 120, { alarm: 'SEW_ALM2' }],
    ],
  ],
];

const DIGITAL = ['BOIL_STS', 'COIL_STS', 'HX_STS', 'CH_STS', 'CH_ALM', 'CT_STS', 'PUMP_STS', 'PUMP_STS2', 'PUMP_STS3', 'PIT_ALM', 'PUMP_ALM', 'SEW_ALM', 'SEW_ALM2'];
const ANALOG = ['BOIL_TEMP', 'HX_VAL', 'CH_VAL', 'TANK_A', 'TANK_B', 'TANK_L', 'SUMP_LVL', 'PUMP_HZ'];

const idOf = (g: number, i: number) => `eq_${g}_${i}`;

/** The group pages: each type laid out left to right in rows, labelled with its type. */
function groupPages(): Array<Record<string, unknown>> {
  return GROUPS.map(([name, items], g) => {
    let x = 60;
    let y = 60;
    let row = 0;
    const components = items.map(([type, w, h, tags, extra], i) => {
      if (x + w > 1860) {
        x = 60;
        y += row + 70;
        row = 0;
      }
      const c = { id: idOf(g, i), type, x, y, width: w, height: h, label: type, name: type, showLabel: true, tags, style: {}, ...extra };
      x += w + 70;
      row = Math.max(row, h);
      return c;
    });
    return { id: `page_eq_${g}`, name, components };
  });
}

beforeAll(async () => {
  service = new Service();
  await service.start();
  projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify(groupPages()));
  browser = await launchBrowser();
  // Signing in with the project switches the server to the project's database: the tags go there.
  await (await desktopPage()).close();
  const tags = [...DIGITAL.map((key) => ({ key, name: key, type: 'DI', value: '0' })), ...ANALOG.map((key) => ({ key, name: key, type: 'AI', value: '0' }))];
  expect(await service.post('/api/tags', { tags })).toMatchObject({ status: 'success' });
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function desktopPage(deviceScaleFactor = 1): Promise<Page> {
  return openDesktop(browser, service, PROJECT, { deviceScaleFactor });
}

async function ingest(values: Record<string, number>): Promise<void> {
  const tags = Object.entries(values).map(([key, v]) => ({ key, type: DIGITAL.includes(key) ? 'DI' : 'AI', value: String(v) }));
  expect(await service.ingest(tags)).toMatchObject({ status: 'success' });
}

const FIRST: Record<string, number> = {
  BOIL_STS: 1, BOIL_TEMP: 72.5, COIL_STS: 1, HX_STS: 1, HX_VAL: 55, CH_STS: 1, CH_VAL: 7.2, CH_ALM: 0, CT_STS: 1,
  TANK_A: 62.5, TANK_B: 35, TANK_L: 48, SUMP_LVL: 40, PUMP_STS: 1, PUMP_STS2: 0, PUMP_STS3: 1, PIT_ALM: 0, PUMP_ALM: 0, PUMP_HZ: 45, SEW_ALM: 0, SEW_ALM2: 1,
};
const SECOND: Record<string, number> = {
  ...FIRST, BOIL_STS: 0, COIL_STS: 0, CH_ALM: 1, CT_STS: 0, TANK_A: 90, TANK_B: 12.5, TANK_L: 150, SUMP_LVL: 95, PUMP_STS: 0, PUMP_STS2: 1, PIT_ALM: 1, PUMP_ALM: 1, SEW_ALM: 1,
};

// The drawn state of a few components of each group after the first and the second values.
const EXPECT: Array<[group: number, item: number, first: string, second: string]> = [
  [0, 0, 'running', 'stopped'],
  [0, 3, 'running', 'stopped'],
  [0, 4, 'running', 'running'],
  [1, 0, 'running', 'fault'],
  [1, 2, 'running', 'stopped'],
  [1, 3, 'running', 'fault'],
  [1, 6, 'running', 'stopped'],
  [2, 0, 'level 62.5,35', 'level 90,12.5'],
  [2, 1, 'level 62.5', 'level 90'],
  [2, 2, 'level 48', 'level 150'],
  [2, 6, 'running 70', 'stopped 70'],
  [2, 9, 'level 62.5,35', 'level 90,12.5'],
  [3, 0, 'running', 'stopped'],
  [3, 2, 'running,stopped,running', 'stopped,running,running'],
  [3, 3, 'running,stopped', 'stopped,running'],
  [3, 6, 'running', 'alarm'],
  [3, 7, 'normal 40', 'alarm 95'],
  [3, 8, 'running', 'fault'],
  [4, 0, 'normal', 'alarm'],
  [4, 1, 'alarm', 'alarm'],
];

/** The part of the canvas the group's components use, at twice the screen's resolution. */
async function shoot(page: Page, g: number, file: string): Promise<void> {
  const comps = groupPages()[g].components as Array<{ x: number; y: number; width: number; height: number }>;
  const right = Math.min(1920, Math.max(...comps.map((c) => c.x + c.width)) + 60);
  const bottom = Math.min(1080, Math.max(...comps.map((c) => c.y + c.height)) + 60);
  const box = (await page.getByTestId('page-canvas').locator('canvas').first().boundingBox())!;
  await page.screenshot({ path: join(artefactDir(), file), clip: { x: box.x, y: box.y, width: (box.width * right) / 1920, height: (box.height * bottom) / 1080 } });
}

const saved = () => readFileSync(join(projectDir, 'pages.spg'), 'utf8');

describe('plant equipment pages', () => {
  it('saves the group pages and reopens them unchanged', async () => {
    const page = await desktopPage();
    await page.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    const first = saved();
    const pages = JSON.parse(first) as Array<{ name: string; components: Array<{ id: string; type: string; x: number; y: number; tags: unknown }> }>;
    expect(pages.map((p) => [p.name, p.components.map((c) => c.type)])).toEqual(GROUPS.map(([n, items]) => [n, items.map((i) => i[0])]));
    expect(pages[3].components[2].tags).toEqual({ sts: 'PUMP_STS', sts2: 'PUMP_STS2', sts3: 'PUMP_STS3' });
    await page.close();

    const again = await desktopPage();
    for (const [g, [name]] of GROUPS.entries()) {
      await pageButton(again, name).click();
      await expect.poll(() => canvasNodes(again)).toEqual(pages[g].components.map((c) => [c.id, c.type, c.x, c.y]));
    }
    await again.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await again.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    expect(saved()).toBe(first);
    await again.close();
  });

  it('follows ingested values in monitoring, one screenshot per group', async () => {
    const page = await desktopPage(2);
    await page.getByRole('button', { name: '감시 모드' }).click();
    await page.locator('.app.monitor').waitFor();
    await ingest(FIRST);
    for (const [g, [name]] of GROUPS.entries()) {
      await pageButton(page, name).click();
      for (const [eg, i, want] of EXPECT) if (eg === g) await expect.poll(async () => (await drawnStates(page))[idOf(g, i)], { timeout: 10000 }).toBe(want);
      await shoot(page, g, `equipment-eq1-${g + 1}-${name}.png`);
    }
    await ingest(SECOND);
    for (const [g, [name]] of GROUPS.entries()) {
      await pageButton(page, name).click();
      for (const [eg, i, , want] of EXPECT) if (eg === g) await expect.poll(async () => (await drawnStates(page))[idOf(g, i)], { timeout: 10000 }).toBe(want);
      await shoot(page, g, `equipment-eq1-${g + 1}-${name}-2.png`);
    }
    await page.close();
  });

  it('places every type of the five groups from the palette at its size, with its fields', async () => {
    const page = await desktopPage(2);
    for (const [g, [name, items]] of GROUPS.entries()) {
      await page.getByRole('menuitem', { name: '파일(F)' }).click();
      await page.locator('[data-command=file_new_page]').click();
      await page.locator('input[name=name]').fill(`팔레트 ${name}`);
      await page.getByRole('button', { name: '추가' }).click();
      await expect.poll(() => page.getByTestId('active-page').textContent()).toBe(`팔레트 ${name}`);
      await page.locator(`.palette-groups button[data-group="${name}"]`).click();
      const types = await page.locator('.palette-items button').evaluateAll((els) => els.map((e) => e.getAttribute('data-type') ?? ''));
      const palette = [...new Set(items.map((i) => i[0]))].filter((t) => types.includes(t));
      expect([...types].sort()).toEqual(palette.sort());
      let x = 40;
      for (const type of types) {
        const [, w, h] = items.find((i) => i[0] === type)!;
        await page.locator(`.palette-items button[data-type="${type}"]`).click();
        await clickCanvas(page, x + w / 2, 60 + h / 2);
        x += w + 40;
      }
      await page.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
      await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
      const placed = (JSON.parse(saved()) as Array<{ name: string; components: Array<Record<string, unknown>> }>).find((p) => p.name === `팔레트 ${name}`)!.components;
      expect(placed.map((c) => [c.type, c.width, c.height])).toEqual(types.map((t) => { const [, w, h] = items.find((i) => i[0] === t)!; return [t, w, h]; }));
      for (const c of placed) expect(c.style).toMatchObject(c.type === 'PipeHeatingCoil' ? { strokeColor: '#94a3b8', strokeWidth: 6, lineType: 'solid' } : {});
      await page.locator('.page-area').screenshot({ path: join(artefactDir(), `equipment-eq1-editor-${g + 1}-${name}.png`) });
    }
    await page.close();
  });
});
