// The equipment of the controller, building, central-monitoring, flow-meter
// and motor groups on operator pages against a real server: one page per
// group saved and reopened identical, every type drawn in monitoring with
// ingested values (screenshots kept), and new values moving the drawings:
// run lamps and rotors follow `sts`, flow readings and streams follow `val`.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';
import { pageButton } from './canvasProbe';
import { openDesktop } from './desktopHost';

let service: Service;
let browser: Browser;
let projectDir: string;
const PROJECT = 'equipment_proj';

type Comp = { id: string; type: string; x: number; y: number; width: number; height: number; label: string; name: string; showLabel: boolean; tags?: Record<string, string>; text?: string };

/** Lays types out in rows, each at its size, labelled with its type. */
function layout(prefix: string, items: Array<[string, number, number, Record<string, string>?, Partial<Comp>?]>): Comp[] {
  let x = 60;
  let y = 60;
  let rowH = 0;
  return items.map(([type, width, height, tags, extra], i) => {
    if (x + width > 1860) {
      x = 60;
      y += rowH + 60;
      rowH = 0;
    }
    const c: Comp = { id: `${prefix}_${i}`, type, x, y, width, height, label: type, name: type, showLabel: true, ...(tags ? { tags } : {}), ...extra };
    x += Math.max(width, 90) + 60;
    rowH = Math.max(rowH, height);
    return c;
  });
}

const RUN = { sts: 'EQ_RUN' };
const STOP = { sts: 'EQ_STOP' };
const FLOW = { val: 'EQ_FLOW' };
const BIG = 1.6;

const PAGES: Array<{ id: string; name: string; components: Comp[] }> = [
  {
    id: 'page_eq_ctrl',
    name: '컨트롤러',
    components: layout('ctrl', [
      ['MainPLC', 150, 100, RUN],
      ['MainDDC', 110, 110, RUN],
      ['Inverter', 90, 130, RUN],
      ['ControlPanel', 100, 140, RUN],
      ['MainPLC', 150, 100, STOP],
      ['MainDDC', 110, 110, STOP],
      ['Inverter', 90, 130, { sts: 'EQ_RUN', alarm: 'EQ_ALM' }],
      ['ControlPanel', 100, 140, { sts: 'EQ_RUN', alarm: 'EQ_ALM' }],
      ['ControlGraph', 220, 140, RUN, { label: '외기보상 제어' }],
    ]),
  },
  {
    id: 'page_eq_bld',
    name: '빌딩',
    components: layout(
      'bld',
      (['DistrictHeating', 'OfficeBuilding', 'Apartment', 'House', 'FactoryBuilding', 'School', 'Warehouse', 'Hospital', 'Supermarket', 'DataCenter', 'ChemicalPlant', 'PowerStation'] as const).map(
        (t) => [t, (t === 'OfficeBuilding' || t === 'Apartment' ? 100 : 120) * BIG, (t === 'OfficeBuilding' || t === 'Apartment' ? 120 : 100) * BIG] as [string, number, number],
      ),
    ),
  },
  {
    id: 'page_eq_ovw',
    name: '종합관제',
    components: layout('ovw', [
      ['DashboardTitle', 400, 60, undefined, { text: '종합 관제 현황' }],
      ['DashboardTitle', 600, 80, undefined, { text: '에너지 관리 시스템' }],
      ...(['Blue', 'Purple', 'Green', 'Red', 'Orange', 'Yellow', 'Cyan', 'Gray'] as const).map((c) => [`Building3D${c}`, 90 * BIG, 140 * BIG] as [string, number, number]),
    ]),
  },
  {
    id: 'page_eq_flow',
    name: '유량계',
    components: layout('flow', [
      ...(['Flow', 'ElectroMagFlow', 'VortexFlow', 'TurbineFlow', 'UltrasonicFlow', 'CoriolisFlow', 'PaddleFlow'] as const).map((t) => [t, 100 * BIG, 80 * BIG, FLOW] as [string, number, number, Record<string, string>]),
      ['Flow', 100, 80, FLOW],
      ['TurbineFlow', 100, 80, { val: 'EQ_STOP' }],
      ['NativeGauge', 120, 120, FLOW],
      ['GaugeCard', 180, 160, { sts: 'EQ_LEVEL' }, { label: '공급 압력' }],
    ]),
  },
  {
    id: 'page_eq_motor',
    name: '모터',
    components: layout('motor', [
      ...(['InductionMotor', 'ServoMotor', 'GearMotor', 'StepMotor', 'DCMotor', 'BrakeMotor', 'InverterMotor'] as const).map((t) => [t, 100 * BIG, 70 * BIG, RUN] as [string, number, number, Record<string, string>]),
      ['InductionMotor', 100, 70, STOP],
      ['InverterMotor', 100, 70, { sts: 'EQ_RUN', alarm: 'EQ_ALM' }],
      ['Motor', 100, 70, RUN],
      ['Motor3D', 100, 70, STOP],
      ['Generator', 100, 70, RUN],
      ['Agitator', 80, 110, RUN],
    ]),
  },
];

beforeAll(async () => {
  service = new Service();
  await service.start();
  projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify(PAGES));
  browser = await launchBrowser();
  // Signing in with the project switches the server to the project's database: the tags go there.
  await (await desktopPage()).close();
  const tags = ['EQ_RUN', 'EQ_STOP', 'EQ_ALM', 'EQ_FLOW', 'EQ_LEVEL'].map((key) => ({ key, name: key, type: 'AI', value: '0' }));
  expect(await service.post('/api/tags', { tags })).toMatchObject({ status: 'success' });
  await ingest({ EQ_RUN: 1, EQ_STOP: 0, EQ_ALM: 1, EQ_FLOW: 12.5, EQ_LEVEL: 65 });
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

function ingest(values: Record<string, number>) {
  return service.ingest(Object.entries(values).map(([key, v]) => ({ key, type: 'AI', value: String(v) })));
}

async function desktopPage(): Promise<Page> {
  return openDesktop(browser, service, PROJECT, { viewport: { width: 1920, height: 1200 } });
}

/** The canvas components as Konva holds them. */
function canvasNodes(page: Page): Promise<Array<{ id: string; type: string; x: number; y: number }>> {
  return page.evaluate(() => {
    const K = (window as unknown as { Konva: { stages: Array<{ find(sel: string): Array<Record<string, (...a: unknown[]) => unknown>> }> } }).Konva;
    const st = K.stages[K.stages.length - 1];
    return st.find('.component').map((n) => ({ id: n.id() as string, type: n.getAttr('compType') as string, x: n.x() as number, y: n.y() as number }));
  });
}

interface Drawn {
  state: string | null;
  rotation: number | null;
  text: string;
  stream: boolean;
}

/** What a component draws: its run state and rotor angle, its reading and whether its stream flows. */
function drawn(page: Page, id: string): Promise<Drawn> {
  return page.evaluate((cid) => {
    type N = { getAttr(k: string): unknown; rotation(): number; text?: () => string; name(): string };
    const K = (window as unknown as { Konva: { stages: Array<{ findOne(sel: string): { find(sel: string): N[] } | undefined }> } }).Konva;
    const n = K.stages[K.stages.length - 1].findOne(`#${cid}`);
    if (!n) return { state: null, rotation: null, text: '', stream: false };
    const stateful = n.find('.rotor')[0] ?? n.find('.status-lamp')[0];
    const rotor = n.find('.rotor')[0] ?? n.find('.turbine')[0] ?? n.find('.needle')[0];
    const text = n.find('.value-text')[0];
    return {
      state: stateful ? (stateful.getAttr('runState') as string) : null,
      rotation: rotor ? rotor.rotation() : null,
      text: text?.text ? text.text() : '',
      stream: n.find('.stream').length > 0,
    };
  }, id);
}

const savedPages = () => JSON.parse(readFileSync(join(projectDir, 'pages.spg'), 'utf8')) as Array<{ id: string; name: string; components: Array<Record<string, unknown>> }>;
const idOf = (page: string, type: string, n = 0) => PAGES.find((p) => p.name === page)!.components.filter((c) => c.type === type)[n].id;

describe('equipment pages', () => {
  it('saves every group\'s page and reopens it identical', async () => {
    const page = await desktopPage();
    for (const p of PAGES) {
      await pageButton(page, p.name).click();
      await expect.poll(async () => (await canvasNodes(page)).map((n) => [n.id, n.type, n.x, n.y])).toEqual(p.components.map((c) => [c.id, c.type, c.x, c.y]));
    }
    await page.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    const before = readFileSync(join(projectDir, 'pages.spg'), 'utf8');
    for (const p of PAGES) expect(savedPages().find((s) => s.id === p.id)?.components).toEqual(p.components.map((c) => expect.objectContaining(c)));
    await page.close();

    const again = await desktopPage();
    for (const p of PAGES) {
      await pageButton(again, p.name).click();
      await expect.poll(async () => (await canvasNodes(again)).map((n) => [n.id, n.type, n.x, n.y])).toEqual(p.components.map((c) => [c.id, c.type, c.x, c.y]));
    }
    await again.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await again.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    expect(readFileSync(join(projectDir, 'pages.spg'), 'utf8')).toBe(before);
    await again.close();
  });

  it('draws every type in monitoring and follows the ingested values', async () => {
    const page = await desktopPage();
    await page.getByRole('button', { name: '감시 모드' }).click();
    await page.locator('.app.monitor').waitFor();
    for (const p of PAGES) {
      await pageButton(page, p.name).click();
      await expect.poll(async () => (await canvasNodes(page)).length).toBe(p.components.length);
      if (p.name === '유량계') await expect.poll(async () => (await drawn(page, idOf('유량계', 'Flow'))).text, { timeout: 10000 }).toBe('12.5');
      if (p.name === '모터' || p.name === '컨트롤러') await expect.poll(async () => (await drawn(page, p.components[0].id)).state, { timeout: 10000 }).toBe('running');
      await new Promise((r) => setTimeout(r, 600));
      await page.locator('.page-area').screenshot({ path: join(artefactDir(), `equipment-${p.id.replace('page_eq_', '')}-dark.png`) });
    }

    // Motors: running ones turn, the stopped one stands, the alarmed one shows its fault.
    await pageButton(page, '모터').click();
    const motor = idOf('모터', 'InductionMotor');
    await expect.poll(async () => (await drawn(page, motor)).state, { timeout: 10000 }).toBe('running');
    const a = (await drawn(page, motor)).rotation;
    await expect.poll(async () => (await drawn(page, motor)).rotation).not.toBe(a);
    expect(await drawn(page, idOf('모터', 'InductionMotor', 1))).toMatchObject({ state: 'stopped', rotation: 0 });
    expect((await drawn(page, idOf('모터', 'InverterMotor', 1))).state).toBe('fault');
    await ingest({ EQ_RUN: 0 });
    await expect.poll(async () => (await drawn(page, motor)).state, { timeout: 10000 }).toBe('stopped');
    expect((await drawn(page, motor)).rotation).toBe(0);

    // Controllers follow the same tag.
    await pageButton(page, '컨트롤러').click();
    await expect.poll(async () => (await drawn(page, idOf('컨트롤러', 'MainPLC'))).state, { timeout: 10000 }).toBe('stopped');
    await ingest({ EQ_RUN: 1 });
    await expect.poll(async () => (await drawn(page, idOf('컨트롤러', 'MainPLC'))).state, { timeout: 10000 }).toBe('running');

    // Flow meters: the reading and the stream follow `val`; the gauge's needle moves.
    await pageButton(page, '유량계').click();
    const flow = idOf('유량계', 'Flow');
    await expect.poll(async () => (await drawn(page, flow)).text, { timeout: 10000 }).toBe('12.5');
    expect((await drawn(page, flow)).stream).toBe(true);
    expect(await drawn(page, idOf('유량계', 'TurbineFlow', 1))).toMatchObject({ text: '0.0', stream: false, rotation: 0 });
    const needle = (await drawn(page, idOf('유량계', 'NativeGauge'))).rotation;
    await ingest({ EQ_FLOW: 0 });
    await expect.poll(async () => (await drawn(page, flow)).text, { timeout: 10000 }).toBe('0.0');
    expect((await drawn(page, flow)).stream).toBe(false);
    await ingest({ EQ_FLOW: 80.25 });
    await expect.poll(async () => (await drawn(page, flow)).text, { timeout: 10000 }).toBe('80.3');
    expect((await drawn(page, idOf('유량계', 'NativeGauge'))).rotation).not.toBe(needle);
    await page.close();
  });
});
