// Operating a pump and a damper from an operator page against a real server
// and a real Modbus slave. A click on an equipment symbol shows its status
// list and writes nothing; the plant is switched by the state buttons bound
// to the symbols' tags: "기동/정지" starts and stops the pump, "열림/닫힘"
// opens and closes the damper. Each click is read back from the slave's coil
// with mbpoll, and the symbols follow the coils the engine polls back.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, launchBrowser, readPoint, waitFor } from './harness';
import { openDesktop } from './desktopHost';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
const PROJECT = 'equipment_eq7';
const PAGE_NAME = '공조 운전';

/** The run command of the pump and the open command of the damper, each a coil of the slave. */
const PUMP = { tag: 'EQ7_PUMP_RUN', coil: 31 };
const DAMPER = { tag: 'EQ7_DAMPER_OPEN', coil: 32 };

const COMPONENTS = [
  { id: 'pump', type: 'CentrifugalPump', x: 80, y: 80, width: 120, height: 80, tags: { sts: PUMP.tag } },
  { id: 'pump_cmd', type: 'StartStopButton', x: 80, y: 200, width: 120, height: 36, tags: { sts: PUMP.tag } },
  { id: 'damper', type: 'Damper2D', x: 320, y: 60, width: 36, height: 100, tags: { val: DAMPER.tag } },
  { id: 'damper_cmd', type: 'OpenCloseButton', x: 280, y: 200, width: 120, height: 36, tags: { sts: DAMPER.tag } },
].map((c) => ({ ...c, name: c.type, label: c.id === 'pump' ? 'P-1' : c.id === 'damper' ? 'MD-1' : c.type, showLabel: true }));

const readCoil = (ref: number): number => readPoint(slaves.ports[0], 0, ref);

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  await service.start();
  const projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  browser = await launchBrowser();
  // Signing in with the project switches the server to the project's database: the tags go there.
  await (await desktopPage()).close();
  const tcp = [{ ip: '127.0.0.1', port: String(slaves.ports[0]), port_label: 'PLANT', timeout: '300', retryCount: '1', frameDelay: '0' }];
  expect(await service.post('/api/configs', { tcpConfig: tcp })).toMatchObject({ status: 'success' });
  const tags = [PUMP, DAMPER].map((p) => ({ id: p.tag, name: p.tag, type: 'BO', address: String(p.coil), data_type: 'Int16', comm_port: 'PLANT' }));
  expect(await service.post('/api/tags', { tags })).toMatchObject({ status: 'success' });
  await waitFor('the engine polling the coils', async () => {
    const c = (await service.get('/api/tags/cache')) as { values?: Record<string, unknown> };
    return c.values?.[PUMP.tag] !== undefined && c.values?.[DAMPER.tag] !== undefined;
  }, 40000);
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify([{ id: 'page_eq7', name: PAGE_NAME, components: COMPONENTS }]));
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

function desktopPage(): Promise<Page> {
  return openDesktop(browser, service, PROJECT, { deviceScaleFactor: 2 });
}

async function monitorPage(): Promise<Page> {
  const page = await desktopPage();
  await page.getByRole('button', { name: '감시 모드' }).click();
  await page.locator('.app.monitor').waitFor();
  await page.getByTestId('page-list').getByRole('button', { name: PAGE_NAME, exact: true }).click();
  await expect.poll(() => drawn(page, 'damper'), { timeout: 10000 }).not.toBeNull();
  return page;
}

/** What a component shows: the pump's drawn state, the damper's opening text, a button's fills. */
function drawn(page: Page, id: string): Promise<{ state: string | null; texts: string[]; fills: string[] } | null> {
  return page.evaluate((cid) => {
    type N = { getAttr(k: string): unknown; fill(): unknown; getClassName(): string; text(): string; find(f: string | ((n: N) => boolean)): N[] };
    const K = (window as unknown as { Konva: { stages: Array<{ findOne(sel: string): N | undefined }> } }).Konva;
    const n = K.stages[K.stages.length - 1].findOne(`#${cid}`);
    if (!n) return null;
    const d = n.find((x) => x.getAttr('drawnState') !== undefined)[0];
    const shapes = n.find('Shape');
    return {
      state: d ? String(d.getAttr('drawnState')) : null,
      texts: shapes.filter((s) => s.getClassName() === 'Text').map((s) => s.text()),
      fills: shapes.map((s) => String(s.fill() ?? '')),
    };
  }, id);
}

/** Clicks the middle of a component as the operator would. */
async function click(page: Page, id: string): Promise<void> {
  const at = await page.evaluate((cid) => {
    type N = { getClientRect(): { x: number; y: number; width: number; height: number } };
    const K = (window as unknown as { Konva: { stages: Array<{ container(): HTMLElement; findOne(sel: string): N }> } }).Konva;
    const st = K.stages[K.stages.length - 1];
    const b = st.container().getBoundingClientRect();
    const r = st.findOne(`#${cid}`).getClientRect();
    return { x: b.left + r.x + r.width / 2, y: b.top + r.y + r.height / 2 };
  }, id);
  await page.mouse.click(at.x, at.y);
}

describe('a pump and a damper operated by click', () => {
  it('a click on the pump or the damper shows its status list and writes nothing', async () => {
    const page = await monitorPage();
    const writes: string[] = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/api/control')) writes.push(r.postData() ?? '');
    });
    const coils = [readCoil(PUMP.coil), readCoil(DAMPER.coil)];
    for (const [id, title, caption, tag] of [
      ['pump', 'P-1', '운전상태', PUMP.tag],
      ['damper', 'MD-1', '값', DAMPER.tag],
    ] as const) {
      await click(page, id);
      const dialog = page.getByRole('dialog', { name: title });
      await dialog.waitFor();
      expect(await dialog.locator('tr').evaluateAll((rows) => rows.map((r) => [...r.children].slice(0, 2).map((c) => c.textContent)))).toEqual([[caption, tag]]);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
    await page.waitForTimeout(500);
    expect(writes).toEqual([]);
    expect([readCoil(PUMP.coil), readCoil(DAMPER.coil)]).toEqual(coils);
    await page.close();
  });

  it('the start/stop button switches the pump and the open/close button the damper, read back by mbpoll', async () => {
    const page = await monitorPage();
    for (const [cmd, p, symbol] of [
      ['pump_cmd', PUMP, 'pump'],
      ['damper_cmd', DAMPER, 'damper'],
    ] as const) {
      const shows = async (v: number) => {
        const d = (await drawn(page, symbol))!;
        return symbol === 'pump' ? d.state === (v ? 'running' : 'stopped') : d.texts.includes(v ? '100%' : '0%');
      };
      const before = readCoil(p.coil);
      await expect.poll(() => shows(before), { timeout: 10000 }).toBe(true);
      // Each click toggles from the state shown; the slave holds each write and the symbol follows it.
      for (const want of [1 - before, before]) {
        await click(page, cmd);
        await waitFor(`${p.tag} = ${want} on the slave`, async () => readCoil(p.coil) === want, 10000);
        await expect.poll(() => shows(want), { timeout: 10000 }).toBe(true);
        if (want === 1) await page.screenshot({ path: join(artefactDir(), `equipment-eq7-${symbol}-on.png`) });
      }
    }
    await page.close();
  });
});
