// The air-conditioning, HVAC graphics and fan symbols on operator pages
// against a real server: one page per palette group (with the older types of
// those families beside them) drawn in monitoring from ingested values
// (screenshots kept), values ingested through the server turning fans,
// opening dampers and lighting alarm buttons, and the pages saved and
// reopened unchanged.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser, waitFor } from './harness';
import { pageButton } from './canvasProbe';
import { openDesktop } from './desktopHost';

let service: Service;
let browser: Browser;
let projectDir: string;
const PROJECT = 'equipment_eq2';

type Roles = readonly string[];
const S: Roles = ['sts'];
const V: Roles = ['val'];
const A: Roles = ['alarm'];
const SV: Roles = ['sts', 'val'];
const SVA: Roles = ['sts', 'val', 'alarm'];

/** Each group's page: its types with their roles, size, the values ingested first and fields of their own. */
interface Item {
  type: string;
  roles: Roles;
  size: [number, number];
  values: Record<string, number>;
  fields?: Record<string, unknown>;
}
const item = (type: string, roles: Roles, size: [number, number], values: Record<string, number>, fields?: Record<string, unknown>): Item => ({ type, roles, size, values, fields });

const GROUPS: Array<{ name: string; items: Item[] }> = [
  {
    name: '공조설비',
    items: [
      item('Valve', SV, [60, 60], { sts: 1, val: 1 }),
      item('TCV', V, [60, 70], { val: 65 }),
      item('Sensor', V, [60, 60], { val: 22.8 }, { useValTag: true }),
      item('DuctTempSensor', V, [60, 70], { val: 16.4 }, { useValTag: true }),
      item('AHU', SVA, [160, 90], { sts: 1, val: 1, alarm: 0 }),
      item('FCU', SVA, [120, 60], { sts: 0, val: 0, alarm: 0 }),
      item('EHP', SVA, [110, 90], { sts: 1, val: 1, alarm: 1 }),
      item('2WayValve', S, [60, 60], { sts: 1 }),
      item('3WayValve', S, [60, 60], { sts: 0 }),
      item('StevensonScreen', SV, [80, 100], { sts: 1, val: 18.3 }),
    ],
  },
  {
    name: 'HVAC 그래픽',
    items: [
      item('Casing2D', SV, [400, 160], {}),
      item('Casing2DDark', SV, [400, 160], {}),
      item('Filter2D', A, [30, 100], { alarm: 1 }),
      item('Damper2D', V, [36, 100], { val: 60 }),
      item('CentrifugalFan2D', S, [100, 100], { sts: 1 }),
      item('DirectCoupledFan2D', S, [130, 100], { sts: 0 }),
      item('Humidifier2D', S, [50, 100], { sts: 1 }),
      item('HotWaterCoil2D', S, [40, 100], { sts: 1 }),
      item('ChilledWaterCoil2D', S, [40, 100], { sts: 1 }),
      item('VAVBox2D', S, [110, 60], { sts: 1 }),
      item('HeatDetector', A, [60, 50], { alarm: 0 }),
      item('DPSensor2D', S, [60, 60], { sts: 1 }),
      item('TemperatureSensor', SV, [80, 80], { sts: 1, val: 23.4 }),
      item('AnalogValueDisplay', SV, [100, 40], { sts: 1, val: 42.5 }),
      item('AnalogValueDisplayDark', SV, [100, 40], { sts: 1, val: 1013.2 }),
      item('LightPanelBadge', SV, [90, 32], { sts: 1, val: 1 }),
      item('AlarmButton', ['alarm'], [100, 40], { alarm: 0 }),
      item('HiAlarmButton', ['alarm'], [100, 40], { alarm: 1 }),
      item('LoAlarmButton', S, [100, 40], { sts: 1 }),
      item('FireButton2D', A, [70, 70], { alarm: 1 }),
      item('AutoManualButton', S, [120, 36], { sts: 1 }),
      item('SeasonToggleButton', S, [120, 36], { sts: 1 }),
      item('StartStopButton', S, [120, 36], { sts: 1 }),
      item('OnOffButton', S, [120, 36], { sts: 0 }),
      item('OpenCloseButton', S, [120, 36], { sts: 1 }),
      item('DehumidifyButton', S, [120, 36], { sts: 0 }),
      item('UseUnuseButton', S, [120, 36], { sts: 1 }),
    ],
  },
  {
    name: '풍량기설비',
    items: [
      item('Fan', SVA, [80, 80], { sts: 1, val: 1, alarm: 0 }),
      item('InductionFan', S, [110, 60], { sts: 1 }),
      item('Blower', S, [90, 80], { sts: 1 }),
      item('ExhaustFan', S, [80, 80], { sts: 0 }),
      item('SiroccoFan', S, [80, 80], { sts: 1 }),
      item('RoofFan', S, [80, 80], { sts: 1 }),
      item('FireDamper', S, [70, 70], { sts: 1 }),
      item('CircularFireDamper', S, [70, 70], { sts: 0 }),
      item('VentSupplyFan', S, [100, 60], { sts: 1 }),
      item('VentExhaustFan', S, [100, 60], { sts: 1 }),
      item('InductionFanCard', V, [150, 70], { val: 35.2 }),
      item('HVACFanAnimated', V, [80, 80], { val: 1200 }),
      item('VentInductionFan', S, [110, 60], { sts: 1 }),
      item('FanCard', S, [150, 70], { sts: 1 }),
    ],
  },
];

const tagOf = (type: string, role: string) => `EQ2_${type}_${role}`.toUpperCase();
const pageId = (g: number) => `page_eq2_${g}`;
const compId = (type: string) => `comp_eq2_${type.toLowerCase()}`;

/** The groups' pages: a grid of cells of 240 × 200, labels shown. */
function pagesDoc(): Array<Record<string, unknown>> {
  return GROUPS.map((g, gi) => {
    let x = 40;
    let y = 40;
    let rowH = 0;
    const components = g.items.map((it) => {
      const [w, h] = it.size;
      const cellW = Math.max(200, w + 40);
      if (x + cellW > 1880) {
        x = 40;
        y += rowH + 50;
        rowH = 0;
      }
      const c = { id: compId(it.type), type: it.type, name: it.type, label: it.type, showLabel: true, x, y, width: w, height: h, tags: Object.fromEntries(it.roles.map((r) => [r, tagOf(it.type, r)])), ...it.fields };
      x += cellW;
      rowH = Math.max(rowH, h);
      return c;
    });
    return { id: pageId(gi), name: g.name, components };
  });
}

/** The state and alarm buttons read and write digital tags; the rest read analogue ones. */
const tagType = (type: string) => (/Button$/.test(type) && type !== 'FireButton2D' ? 'DI' : 'AI');
const allValues = () => GROUPS.flatMap((g) => g.items.flatMap((it) => it.roles.map((r) => ({ key: tagOf(it.type, r), type: tagType(it.type), value: String(it.values[r] ?? 0) }))));

beforeAll(async () => {
  service = new Service();
  await service.start();
  projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  browser = await launchBrowser();
  // Signing in with the project switches the server to the project's database: the tags go there.
  await (await desktopPage()).close();
  const values = allValues();
  expect(await service.post('/api/tags', { tags: values.map((v) => ({ id: v.key, key: v.key, name: v.key, type: v.type, value: v.value })) })).toMatchObject({ status: 'success' });
  await service.ingest(values);
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify(pagesDoc()));
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function desktopPage(): Promise<Page> {
  // Twice the pixels, so that the kept pictures show the symbols' detail.
  return openDesktop(browser, service, PROJECT, { viewport: { width: 1920, height: 1200 }, deviceScaleFactor: 2 });
}

interface Drawn {
  id: string;
  type: string;
  x: number;
  y: number;
  /** Rotation of its rotor, when it has one. */
  rotor: number | null;
  /** Fills of its shapes, and the value text it shows. */
  fills: string[];
  text: string;
  /** Height of its first damper blade, when it has louvres. */
  blade: number | null;
}

/** The components as the canvas draws them. */
function drawn(page: Page): Promise<Drawn[]> {
  return page.evaluate(() => {
    type N = { id(): string; x(): number; y(): number; getAttr(k: string): unknown; rotation(): number; fill(): unknown; name(): string; height(): number; getClassName(): string; text?: () => string; findOne(sel: string): N | undefined; find(sel: string): N[] };
    const K = (window as unknown as { Konva: { stages: Array<{ find(sel: string): N[] }> } }).Konva;
    const st = K.stages[K.stages.length - 1];
    return st.find('.component').map((n) => {
      const rotor = n.findOne('.fan-rotor');
      const blades = n.findOne('.damper-blades');
      const blade = blades ? (blades.getClassName() === 'Group' ? blades.find('Rect')[0]?.height() ?? null : null) : null;
      const shapes = n.find('Shape');
      const text = shapes.find((s) => s.name() === 'value-text' || s.name() === 'card-text');
      return { id: n.id(), type: String(n.getAttr('compType')), x: n.x(), y: n.y(), rotor: rotor ? rotor.rotation() : null, fills: shapes.map((s) => String(s.fill() ?? '')), text: text?.text ? text.text() : '', blade };
    });
  });
}

/** The page area the components cover, with a margin. */
function drawnArea(page: Page): Promise<{ x: number; y: number; width: number; height: number }> {
  return page.evaluate(() => {
    type N = { getClientRect(): { x: number; y: number; width: number; height: number } };
    const K = (window as unknown as { Konva: { stages: Array<{ container(): HTMLElement; find(sel: string): N[] }> } }).Konva;
    const st = K.stages[K.stages.length - 1];
    const box = st.container().getBoundingClientRect();
    const rs = st.find('.component').map((n) => n.getClientRect());
    const x0 = Math.min(...rs.map((r) => r.x)) - 16;
    const y0 = Math.min(...rs.map((r) => r.y)) - 16;
    const x1 = Math.max(...rs.map((r) => r.x + r.width)) + 16;
    const y1 = Math.max(...rs.map((r) => r.y + r.height)) + 16;
    return { x: box.left + Math.max(0, x0), y: box.top + Math.max(0, y0), width: x1 - Math.max(0, x0), height: y1 - Math.max(0, y0) };
  });
}

const one = async (page: Page, type: string) => (await drawn(page)).find((d) => d.type === type)!;

async function monitorPage(): Promise<Page> {
  const page = await desktopPage();
  await page.getByRole('button', { name: '감시 모드' }).click();
  await page.locator('.app.monitor').waitFor();
  return page;
}

describe('air-conditioning, HVAC graphics and fan symbols', () => {
  it('draws every type of the three groups from ingested values', async () => {
    const page = await monitorPage();
    for (const [gi, g] of GROUPS.entries()) {
      await pageButton(page, g.name).click();
      await expect.poll(async () => (await drawn(page)).map((d) => d.type).sort(), { timeout: 10000 }).toEqual(g.items.map((i) => i.type).sort());
      // Values arrive before the picture is kept.
      if (gi === 0) await expect.poll(async () => (await one(page, 'StevensonScreen')).text, { timeout: 10000 }).toBe('18.3℃');
      if (gi === 1) await expect.poll(async () => (await one(page, 'AnalogValueDisplay')).text, { timeout: 10000 }).toBe('42.5');
      if (gi === 2) await expect.poll(async () => (await one(page, 'InductionFanCard')).text, { timeout: 10000 }).toBe('35.2');
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(artefactDir(), `equipment-eq2-${gi + 1}-dark.png`), clip: await drawnArea(page) });
    }
    await page.close();
  });

  it('values ingested through the server turn the fans, open the dampers and light the alarms', async () => {
    const page = await monitorPage();
    await pageButton(page, '풍량기설비').click();
    await expect.poll(async () => (await one(page, 'Fan'))?.rotor ?? null, { timeout: 10000 }).not.toBeNull();
    const turning = async (type: string) => {
      const a = (await one(page, type)).rotor;
      await page.waitForTimeout(350);
      return (await one(page, type)).rotor !== a;
    };
    await expect.poll(() => turning('Fan'), { timeout: 10000 }).toBe(true);
    await service.ingest([{ key: tagOf('Fan', 'sts'), type: 'AI', value: '0' }]);
    await expect.poll(() => turning('Fan'), { timeout: 10000 }).toBe(false);
    await service.ingest([{ key: tagOf('ExhaustFan', 'sts'), type: 'AI', value: '1' }]);
    await expect.poll(() => turning('ExhaustFan'), { timeout: 10000 }).toBe(true);
    // A fault turns the axial fan's ring red.
    await service.ingest([{ key: tagOf('Fan', 'alarm'), type: 'AI', value: '1' }]);
    await expect.poll(async () => (await one(page, 'Fan')).fills, { timeout: 10000 }).toContain('#ef4444');

    await pageButton(page, 'HVAC 그래픽').click();
    await expect.poll(async () => (await one(page, 'Damper2D'))?.blade ?? null, { timeout: 10000 }).not.toBeNull();
    await service.ingest([{ key: tagOf('Damper2D', 'val'), type: 'AI', value: '0' }]);
    await expect.poll(async () => (await one(page, 'Damper2D')).blade, { timeout: 10000 }).toBeGreaterThan(8);
    await service.ingest([{ key: tagOf('Damper2D', 'val'), type: 'AI', value: '100' }]);
    await expect.poll(async () => (await one(page, 'Damper2D')).blade, { timeout: 10000 }).toBeLessThan(3);
    await expect.poll(async () => (await one(page, 'AlarmButton')).fills, { timeout: 10000 }).not.toContain('#ef4444');
    await service.ingest([{ key: tagOf('AlarmButton', 'alarm'), type: 'AI', value: '1' }]);
    await expect.poll(async () => (await one(page, 'AlarmButton')).fills, { timeout: 10000 }).toContain('#ef4444');
    await service.ingest([{ key: tagOf('AnalogValueDisplay', 'val'), type: 'AI', value: '77.77' }]);
    await expect.poll(async () => (await one(page, 'AnalogValueDisplay')).text, { timeout: 10000 }).toBe('77.8');
    await page.close();
  });

  it('a click on a state button or an alarm button sends its write through the control path', async () => {
    const page = await monitorPage();
    await pageButton(page, 'HVAC 그래픽').click();
    await expect.poll(async () => (await drawn(page)).length, { timeout: 10000 }).toBe(GROUPS[1].items.length);
    const sent = async (type: string) => {
      const req = page.waitForRequest((r) => r.url().endsWith('/api/control') && r.method() === 'POST');
      const box = await page.evaluate((cid) => {
        type N = { getClientRect(): { x: number; y: number; width: number; height: number } };
        const K = (window as unknown as { Konva: { stages: Array<{ container(): HTMLElement; findOne(sel: string): N }> } }).Konva;
        const st = K.stages[K.stages.length - 1];
        const b = st.container().getBoundingClientRect();
        const r = st.findOne(`#${cid}`).getClientRect();
        return { x: b.left + r.x + r.width / 4, y: b.top + r.y + r.height / 2 };
      }, compId(type));
      await page.mouse.click(box.x, box.y);
      return (await req).postDataJSON() as { type: string; id: string; value: unknown };
    };
    // Started (sts 1): the click writes the stopped state to sts.
    await expect.poll(async () => (await one(page, 'StartStopButton')).fills, { timeout: 10000 }).toContain('#16a34a');
    expect(await sent('StartStopButton')).toMatchObject({ type: 'DI', id: tagOf('StartStopButton', 'sts'), value: 0 });
    // No action bound: the alarm button writes its alarm tag, toggled from what it shows.
    const alarmNow = Number(((await service.get('/api/tags/cache')) as { values: Record<string, unknown> }).values[tagOf('HiAlarmButton', 'alarm')]);
    expect(await sent('HiAlarmButton')).toMatchObject({ type: 'DI', id: tagOf('HiAlarmButton', 'alarm'), value: alarmNow > 0 ? 0 : 1 });
    await page.close();
  });

  it('the pages are saved and reopened unchanged', async () => {
    const written = pagesDoc();
    const page = await desktopPage();
    for (const g of GROUPS) {
      await pageButton(page, g.name).click();
      await expect.poll(async () => (await drawn(page)).length, { timeout: 10000 }).toBe(g.items.length);
    }
    await page.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    const saved = () => JSON.parse(readFileSync(join(projectDir, 'pages.spg'), 'utf8')) as Array<{ id: string; components: unknown[] }>;
    for (const p of written) expect(saved().find((s) => s.id === p.id)?.components).toEqual(p.components);
    const before = readFileSync(join(projectDir, 'pages.spg'), 'utf8');
    await page.close();

    const again = await desktopPage();
    for (const [gi, g] of GROUPS.entries()) {
      await pageButton(again, g.name).click();
      const comps = written[gi].components as Array<{ id: string; type: string; x: number; y: number }>;
      await expect.poll(async () => (await drawn(again)).map((d) => [d.id, d.type, d.x, d.y]).sort(), { timeout: 10000 }).toEqual(comps.map((c) => [c.id, c.type, c.x, c.y]).sort());
      // The editor shows every symbol idle: no fan turns there.
      expect((await drawn(again)).filter((d) => d.rotor !== null && d.rotor !== 0)).toEqual([]);
    }
    await again.screenshot({ path: join(artefactDir(), 'equipment-eq2-editor.png'), clip: await drawnArea(again) });
    await again.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await again.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    await waitFor('the second save', async () => readFileSync(join(projectDir, 'pages.spg'), 'utf8') === before, 5000);
    await again.close();
  });
});
