// The power single-line symbols on an operator page against a real server and
// a real Modbus slave: the switchboard drawn in monitoring from ingested
// values in both themes (screenshots kept), values ingested through the
// server switching the breakers and filling the meter table, the detail
// window "전력감시 시스템" opening from a breaker with its meter table and its
// "투입 (ON)" / "개방 (OFF)" writing the breaker's coil (read back by mbpoll),
// and the page saved and reopened unchanged.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, launchBrowser, readPoint, waitFor } from './harness';
import { openDesktop } from './desktopHost';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
let projectDir: string;
const PROJECT = 'equipment_eq4';
const PAGE_NAME = '전력감시';
const PAGE_ID = 'page_eq4_power';
/** The coil the incoming breaker's `action` is bound to. */
const COIL = 21;
const ACTION_TAG = 'EQ4_VCB_ACTION';

const tagOf = (id: string, role: string) => `EQ4_${id}_${role}`.toUpperCase();

interface Item {
  id: string;
  type: string;
  box: [number, number, number, number];
  values: Record<string, number>;
  fields?: Record<string, unknown>;
}

// A switchboard: incoming LBS, VCB, transformer and main ACB down one line to the bus, a feeder below it.
const ITEMS: Item[] = [
  { id: 'title', type: 'PowerTitle', box: [40, 24, 420, 40], values: {}, fields: { label: '' } },
  { id: 'lbs', type: 'PowerLBS', box: [196, 90, 150, 120], values: { sts: 1 }, fields: { label: '인입 LBS' } },
  { id: 'vcb', type: 'PowerVCB', box: [196, 210, 150, 130], values: { sts: 1, vR: 22900, vS: 22880, vT: 22910, iR: 37.8, iS: 37.2, iT: 38.1, pf: 95.2, freq: 60, kw: 1380.5, kwh: 412345, kvar: 210.4, kvarh: 60231, ocr: 0, ovgr: 0, local: 0 }, fields: { label: '인입 VCB' } },
  { id: 'tr', type: 'PowerTransformer', box: [196, 340, 170, 150], values: { sts: 1, temp: 62.4, vR: 380, iR: 2050, pf: 94.1, kw: 1320.7 }, fields: { label: 'TR-1', rating: '22.9kV/380V 1500kVA' } },
  { id: 'acb', type: 'PowerACB', box: [196, 490, 150, 140], values: { sts: 1, vR: 381, iR: 2010.4, pf: 93.1, kw: 1240.2 }, fields: { label: 'MAIN ACB' } },
  { id: 'bus', type: 'PowerBusbar', box: [120, 640, 620, 12], values: { sts: 1 } },
  { id: 'feeder', type: 'PowerFeederVCB', box: [196, 652, 150, 130], values: { sts: 2, vR: 380, iR: 0, pf: 0, kw: 0 }, fields: { label: 'No.1 저압반', ctLabel: 'MCCB' } },
  { id: 'meter', type: 'PowerMeterTable', box: [820, 330, 480, 190], values: {} },
  { id: 'lamp', type: 'PowerStatusLamp', box: [820, 240, 170, 56], values: { sts: 1 }, fields: { label: '수전 정상', alarmLabel: '수전 정전', subLabel: '22.9kV 인입' } },
  { id: 'clock', type: 'PowerClock', box: [1160, 24, 140, 190], values: {} },
  { id: 'weather', type: 'PowerWeather', box: [820, 90, 240, 60], values: { val: 3.2, val2: 45 } },
];

const compId = (id: string) => `comp_eq4_${id}`;

function pagesDoc(): Array<Record<string, unknown>> {
  const components = ITEMS.map((it) => {
    const tags: Record<string, string> = Object.fromEntries(Object.keys(it.values).map((r) => [r, tagOf(it.id, r)]));
    if (it.id === 'vcb') tags.action = ACTION_TAG;
    const [x, y, width, height] = it.box;
    return { id: compId(it.id), type: it.type, name: it.type, label: it.type, showLabel: false, x, y, width, height, tags, ...it.fields };
  });
  return [{ id: PAGE_ID, name: PAGE_NAME, components }];
}

const ingested = () => ITEMS.flatMap((it) => Object.entries(it.values).map(([r, v]) => ({ key: tagOf(it.id, r), type: 'AI', value: String(v) })));

const readCoil = (ref: number): number => readPoint(slaves.ports[0], 0, ref);

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  await service.start();
  projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  browser = await launchBrowser();
  // Signing in with the project switches the server to the project's database: the tags go there.
  await (await desktopPage()).close();
  const tcp = [{ ip: '127.0.0.1', port: String(slaves.ports[0]), port_label: 'PLANT', timeout: '300', retryCount: '1', frameDelay: '0' }];
  expect(await service.post('/api/configs', { tcpConfig: tcp })).toMatchObject({ status: 'success' });
  const values = ingested();
  const tags = [
    ...values.map((v) => ({ id: v.key, key: v.key, name: v.key, type: v.type, value: v.value })),
    { id: ACTION_TAG, name: ACTION_TAG, type: 'BO', address: String(COIL), data_type: 'Int16', comm_port: 'PLANT' },
  ];
  expect(await service.post('/api/tags', { tags })).toMatchObject({ status: 'success' });
  await service.ingest(values);
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify(pagesDoc()));
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

async function desktopPage(theme: 'dark' | 'light' = 'dark'): Promise<Page> {
  // Twice the pixels, so that the kept pictures show the symbols' detail.
  return openDesktop(browser, service, PROJECT, { deviceScaleFactor: 2, theme });
}

async function monitorPage(theme: 'dark' | 'light' = 'dark'): Promise<Page> {
  const page = await desktopPage(theme);
  await page.getByRole('button', { name: '감시 모드' }).click();
  await page.locator('.app.monitor').waitFor();
  await page.getByTestId('page-list').getByRole('button', { name: PAGE_NAME, exact: true }).click();
  return page;
}

interface Drawn {
  id: string;
  type: string;
  x: number;
  y: number;
  /** The drawn state of a symbol (close, open, trip, unknown), of the lamp, and the texts by shape name. */
  state: string | null;
  texts: Record<string, string[]>;
  fills: string[];
}

/** The components as the canvas draws them. */
function drawn(page: Page): Promise<Drawn[]> {
  return page.evaluate(() => {
    type N = { id(): string; x(): number; y(): number; getAttr(k: string): unknown; name(): string; fill(): unknown; text?: () => string; findOne(sel: string): N | undefined; find(sel: string): N[] };
    const K = (window as unknown as { Konva: { stages: Array<{ find(sel: string): N[] }> } }).Konva;
    const st = K.stages[K.stages.length - 1];
    return st.find('.component').map((n) => {
      const sym = n.findOne('.power-symbol') ?? n.findOne('.power-lamp');
      const texts: Record<string, string[]> = {};
      for (const s of n.find('Text')) if (s.name() && s.text) (texts[s.name()] ??= []).push(s.text());
      const state = sym ? String(sym.getAttr('powerState') ?? sym.getAttr('lampState')) : null;
      return { id: n.id(), type: String(n.getAttr('compType')), x: n.x(), y: n.y(), state, texts, fills: n.find('Shape').map((s) => String(s.fill() ?? '')) };
    });
  });
}

const one = async (page: Page, id: string) => (await drawn(page)).find((d) => d.id === compId(id))!;

/** Page coordinates of the centre of a breaker's box. */
function boxCentreOf(page: Page, id: string): Promise<{ x: number; y: number }> {
  return page.evaluate((cid) => {
    type N = { getClientRect(): { x: number; y: number; width: number; height: number }; findOne(sel: string): N };
    const K = (window as unknown as { Konva: { stages: Array<{ container(): HTMLElement; findOne(sel: string): N }> } }).Konva;
    const st = K.stages[K.stages.length - 1];
    const b = st.container().getBoundingClientRect();
    const r = st.findOne(`#${cid}`).findOne('.breaker-box').getClientRect();
    return { x: b.left + r.x + r.width / 2, y: b.top + r.y + r.height / 2 };
  }, compId(id));
}

/** The page area the components cover, with a margin. */
function drawnArea(page: Page): Promise<{ x: number; y: number; width: number; height: number }> {
  return page.evaluate(() => {
    type N = { getClientRect(): { x: number; y: number; width: number; height: number } };
    const K = (window as unknown as { Konva: { stages: Array<{ container(): HTMLElement; find(sel: string): N[] }> } }).Konva;
    const st = K.stages[K.stages.length - 1];
    const box = st.container().getBoundingClientRect();
    const rs = st.find('.component').map((n) => n.getClientRect());
    const x0 = Math.max(0, Math.min(...rs.map((r) => r.x)) - 16);
    const y0 = Math.max(0, Math.min(...rs.map((r) => r.y)) - 16);
    const x1 = Math.max(...rs.map((r) => r.x + r.width)) + 16;
    const y1 = Math.max(...rs.map((r) => r.y + r.height)) + 16;
    return { x: box.left + x0, y: box.top + y0, width: x1 - x0, height: y1 - y0 };
  });
}

const meterKw = async (page: Page) => (await one(page, 'meter')).texts['meter-kw'] ?? [];

describe('the power single-line symbols', () => {
  it.each(['dark', 'light'] as const)('draw the switchboard from ingested values on the %s theme', async (theme) => {
    const page = await monitorPage(theme);
    await expect.poll(async () => (await drawn(page)).map((d) => d.type).sort(), { timeout: 10000 }).toEqual(ITEMS.map((i) => i.type).sort());
    // Values arrive before the picture is kept: the meter table lists the metered symbols by y.
    await expect.poll(() => meterKw(page), { timeout: 10000 }).toEqual(['1380.5', '1320.7', '1240.2', '0.0']);
    const vcb = await one(page, 'vcb');
    expect([vcb.state, vcb.texts['breaker-state'], vcb.texts['power-caption']]).toEqual(['close', ['CLOSE'], ['인입 VCB']]);
    expect((await one(page, 'feeder')).texts['breaker-state']).toEqual(['TRIP']);
    expect((await one(page, 'tr')).texts['winding-temp']).toEqual(['62.4℃']);
    expect((await one(page, 'weather')).texts['weather-temp']).toEqual(['외기온도 = 3.2 ℃']);
    expect((await one(page, 'title')).texts['title-text']).toEqual(['3.3kV 옥내배전반 단선결선도']);
    expect((await one(page, 'lamp')).state).toBe('normal');
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(artefactDir(), `equipment-eq4-power-${theme}.png`), clip: await drawnArea(page) });
    await page.close();
  });

  it('values ingested through the server switch the breakers and fill the meter table', async () => {
    const page = await monitorPage();
    await expect.poll(async () => (await one(page, 'vcb'))?.state ?? null, { timeout: 10000 }).toBe('close');
    await service.ingest([{ key: tagOf('vcb', 'sts'), type: 'AI', value: '0' }]);
    await expect.poll(async () => (await one(page, 'vcb')).texts['breaker-state'], { timeout: 10000 }).toEqual(['OPEN']);
    expect((await one(page, 'vcb')).fills).not.toContain('#dc2626');
    await service.ingest([{ key: tagOf('vcb', 'sts'), type: 'AI', value: '2' }, { key: tagOf('lbs', 'sts'), type: 'AI', value: '0' }, { key: tagOf('lamp', 'sts'), type: 'AI', value: '0' }]);
    await expect.poll(async () => (await one(page, 'vcb')).state, { timeout: 10000 }).toBe('trip');
    await expect.poll(async () => (await one(page, 'lbs')).state, { timeout: 10000 }).toBe('open');
    await expect.poll(async () => (await one(page, 'lamp')).texts['lamp-text'], { timeout: 10000 }).toEqual(['수전 정전']);
    await service.ingest([{ key: tagOf('acb', 'kw'), type: 'AI', value: '987.65' }, { key: tagOf('vcb', 'sts'), type: 'AI', value: '1' }]);
    await expect.poll(() => meterKw(page), { timeout: 10000 }).toEqual(['1380.5', '1320.7', '987.7', '0.0']);
    await expect.poll(async () => (await one(page, 'vcb')).texts['breaker-state'], { timeout: 10000 }).toEqual(['CLOSE']);
    await page.close();
  });

  it.each(['dark', 'light'] as const)('a breaker opens the detail window with its meter table, and its buttons write the coil (%s theme)', async (theme) => {
    const page = await monitorPage(theme);
    await expect.poll(async () => (await one(page, 'vcb'))?.state ?? null, { timeout: 10000 }).not.toBeNull();
    const at = await boxCentreOf(page, 'vcb');
    await page.mouse.click(at.x, at.y);
    const dialog = page.getByRole('dialog', { name: '전력감시 시스템' });
    await dialog.waitFor();
    await expect.poll(() => dialog.locator('h3').textContent()).toBe('인입 VCB 단선결선도');
    const table = dialog.getByTestId('power-meter-table');
    await expect.poll(() => table.locator('td[data-role=vR]').textContent(), { timeout: 10000 }).toBe('22900');
    expect(await table.locator('td[data-role=iT]').textContent()).toBe('38.1');
    expect(await dialog.locator('td[data-role=kw]').textContent()).toBe('1380.5');
    expect(await dialog.locator('td[data-role=kwh]').textContent()).toBe('412345.0');
    expect(await dialog.locator('[data-lamp=local]').textContent()).toBe('REMOTE');
    await page.screenshot({ path: join(artefactDir(), `equipment-eq4-detail-${theme}.png`) });

    // "투입 (ON)" writes 1 to action, "개방 (OFF)" 0; the slave holds each.
    const before = readCoil(COIL);
    const first = before === 1 ? '개방 (OFF)' : '투입 (ON)';
    const second = before === 1 ? '투입 (ON)' : '개방 (OFF)';
    await dialog.getByRole('button', { name: first }).click();
    await waitFor('the first write on the coil', async () => readCoil(COIL) === 1 - before, 10000);
    await expect.poll(() => dialog.getByRole('button', { name: second }).isEnabled(), { timeout: 10000 }).toBe(true);
    await dialog.getByRole('button', { name: second }).click();
    await waitFor('the second write on the coil', async () => readCoil(COIL) === before, 10000);
    // RESET clears the overcurrent relay: 0 to the ocr tag, through the same control route.
    await expect.poll(() => dialog.getByRole('button', { name: 'RESET' }).isEnabled(), { timeout: 10000 }).toBe(true);
    const reset = page.waitForRequest((r) => r.url().endsWith('/api/control') && r.method() === 'POST');
    await dialog.getByRole('button', { name: 'RESET' }).click();
    expect((await reset).postDataJSON()).toMatchObject({ type: 'AI', id: tagOf('vcb', 'ocr'), value: 0 });
    await dialog.getByRole('button', { name: '화면닫기' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.close();
  });

  it('the page is saved and reopened unchanged', async () => {
    const written = pagesDoc();
    const page = await desktopPage();
    await page.getByTestId('page-list').getByRole('button', { name: PAGE_NAME, exact: true }).click();
    await expect.poll(async () => (await drawn(page)).length, { timeout: 10000 }).toBe(ITEMS.length);
    await page.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    const saved = () => JSON.parse(readFileSync(join(projectDir, 'pages.spg'), 'utf8')) as Array<{ id: string; components: unknown[] }>;
    expect(saved().find((s) => s.id === PAGE_ID)?.components).toEqual(written[0].components);
    const before = readFileSync(join(projectDir, 'pages.spg'), 'utf8');
    await page.close();

    const again = await desktopPage();
    await again.getByTestId('page-list').getByRole('button', { name: PAGE_NAME, exact: true }).click();
    const comps = written[0].components as Array<{ id: string; type: string; x: number; y: number }>;
    await expect.poll(async () => (await drawn(again)).map((d) => [d.id, d.type, d.x, d.y]).sort(), { timeout: 10000 }).toEqual(comps.map((c) => [c.id, c.type, c.x, c.y]).sort());
    // The editor shows no live state: the breakers without a mock value show "-".
    expect((await one(again, 'vcb')).texts['breaker-state']).toEqual(['-']);
    await again.screenshot({ path: join(artefactDir(), 'equipment-eq4-editor.png'), clip: await drawnArea(again) });
    await again.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await again.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    await waitFor('the second save', async () => readFileSync(join(projectDir, 'pages.spg'), 'utf8') === before, 5000);
    await again.close();
  });
});
