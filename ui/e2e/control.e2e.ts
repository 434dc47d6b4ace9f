// Control from a LAN browser against a real server and a real Modbus slave:
// a switch keeps its drawn state while its approval waits and until the
// server has answered; an account with the monitoring right only is offered
// no control; a refusal by the server reads as a refusal; a phone's width
// shows the page across the width with the menu captions on one line; and a
// write from the desktop program leaves one control-log row, the server's,
// naming the signed-in account.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page, Route } from 'playwright-core';
import { type HostLog, openDesktop } from './desktopHost';
import { ModbusSlaves, Service, artefactDir, launchBrowser, plantProject, slaveLink, waitFor, waitForPolled } from './harness';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
const SW = 'sw_main';
const BOX = 'box_temp';
const FAR_BOX = 'box_far';
const VIEWER = { userId: 'viewer1', password: 'view-pass-1' };
const OPERATOR = { userId: 'operator1', password: 'oper-pass-1' };

const component = (id: string, type: string, x: number, y: number, width: number, height: number, tags: Record<string, string>, extra: Record<string, unknown> = {}) => ({ id, type, x, y, width, height, tags, ...extra });

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  await service.start();
  const page = {
    id: 'page_ctrl',
    name: '제어 시험',
    components: [
      component(SW, 'Switch', 300, 300, 160, 80, { action: 'SW', val: 'SW' }, { toastOn: 'SW ON', toastOff: 'SW OFF' }),
      component(BOX, 'ValueBox', 700, 300, 220, 90, { val: 'TEMP' }),
      component(FAR_BOX, 'ValueBox', 1640, 900, 220, 90, { val: 'TEMP' }),
    ],
  };
  await plantProject(service, 'ctrl_proj', {
    pages: [page],
    configs: { tcpConfig: [slaveLink(slaves.ports[0], { port_label: 'PLANT' })] },
    tags: [
      { id: 'TEMP', name: 'TEMP', type: 'AI', address: '40043', data_type: 'Int16', comm_port: 'PLANT' },
      { id: 'SW', name: 'SW', type: 'BO', address: '11', data_type: 'Int16', comm_port: 'PLANT' },
    ],
  });
  // Accounts made by the administrator through the server's user routes.
  for (const [who, control] of [
    [VIEWER, false],
    [OPERATOR, true],
  ] as const)
    expect(await service.post('/api/users', { ...who, permissions: { monitoring: true, control, admin: false } })).toMatchObject({ status: 'success' });
  await waitForPolled(service, (v) => Number(v.TEMP) === 42 && v.SW !== undefined);
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

const swValue = async () => Number(((await service.get('/api/tags/cache')) as { values: Record<string, unknown> }).values.SW);
const controlLogCount = async () => ((await service.get('/api/control-logs')) as { logs: unknown[] }).logs.length;

/** Signs a LAN browser in and opens the page in monitoring; resolves once the server's grant has been learnt. */
async function lanMonitor(who: { userId: string; password: string }, viewport = { width: 1280, height: 800 }, phone = false): Promise<Page> {
  // A phone: touch, overlay scroll bars and a dense screen.
  const page = await browser.newPage(phone ? { viewport, isMobile: true, hasTouch: true, deviceScaleFactor: 2 } : { viewport });
  await page.goto(`${service.webUrl}/index.html`);
  await page.locator('input[name=userId]').fill(who.userId);
  await page.locator('input[name=password]').fill(who.password);
  const probed = page.waitForResponse((r) => r.url().endsWith('/api/heartbeat/session') && r.request().method() === 'POST');
  await page.getByRole('button', { name: '로그인' }).click();
  await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
  await page.evaluate(() => (location.hash = '#/monitor/graphic'));
  await page.locator('.app.monitor').waitFor();
  await probed;
  await expect.poll(async () => (await nodeLook(page, BOX)).text, { timeout: 15000 }).toBe('42.0');
  return page;
}

interface Look {
  text: string;
  fills: string[];
}

/** The fills and value text a component draws. */
function nodeLook(page: Page, id: string): Promise<Look> {
  return page.evaluate((cid) => {
    const K = (window as unknown as { Konva: { stages: Array<{ findOne(sel: string): { find(sel: string): Array<{ fill(): unknown; text?: () => string; name(): string }> } | undefined }> } }).Konva;
    const n = K.stages[K.stages.length - 1].findOne(`#${cid}`);
    if (!n) return { text: '', fills: [] };
    const shapes = n.find('Shape');
    const text = shapes.find((s) => s.name() === 'value-text');
    return { text: text?.text ? text.text() : '', fills: shapes.map((s) => String(s.fill() ?? '')) };
  }, id);
}

/** The page point at a component's centre, the stage's scale and width, and its pending marks. */
function stageFacts(page: Page, id: string): Promise<{ x: number; y: number; scale: number; width: number; marks: number; cursor: string }> {
  return page.evaluate((cid) => {
    const K = (window as unknown as { Konva: { stages: Array<{ container(): HTMLElement; scaleX(): number; width(): number; findOne(sel: string): { getClientRect(): { x: number; y: number; width: number; height: number } } | undefined; find(sel: string): unknown[] }> } }).Konva;
    const st = K.stages[K.stages.length - 1];
    const box = st.container().getBoundingClientRect();
    const r = st.findOne(`#${cid}`)!.getClientRect();
    return { x: box.left + r.x + r.width / 2, y: box.top + r.y + r.height / 2, scale: st.scaleX(), width: st.width(), marks: st.find('.pending-mark').length, cursor: st.container().style.cursor };
  }, id);
}

async function clickComponent(page: Page, id: string): Promise<void> {
  const f = await stageFacts(page, id);
  await page.mouse.move(f.x, f.y);
  await page.mouse.click(f.x, f.y);
}

describe('control from a LAN browser', () => {
  it('draws a switch in its commanded state only after approval and the server\'s answer', async () => {
    const page = await lanMonitor({ userId: 'admin', password: 'mirt' });
    expect(await swValue()).toBe(0);
    const before = await nodeLook(page, SW);
    // The write is held on its way to the server until the test lets it go.
    let release!: () => void;
    const let_go = new Promise<void>((r) => (release = r));
    await page.route('**/api/control', async (route: Route) => {
      await let_go;
      await route.continue();
    });

    await clickComponent(page, SW);
    const dialog = page.getByRole('dialog', { name: '중요 제어 요청' });
    await dialog.waitFor();
    await dialog.getByText('BO_SW → 1').waitFor();
    await page.getByRole('status').getByText('제어 응답 대기 중').waitFor();
    expect((await stageFacts(page, SW)).marks).toBe(1);
    expect(await nodeLook(page, SW)).toEqual(before);
    await page.screenshot({ path: join(artefactDir(), 'control-approval-waits.png') });

    // Approved, the write not answered yet: still the old state, still pending, nothing written.
    await dialog.getByRole('button', { name: '승인' }).click({ timeout: 5000 });
    await dialog.waitFor({ state: 'detached' });
    await new Promise((r) => setTimeout(r, 1500));
    expect(await nodeLook(page, SW)).toEqual(before);
    expect((await stageFacts(page, SW)).marks).toBe(1);
    expect(await swValue()).toBe(0);

    release();
    await page.getByText('SW ON').first().waitFor();
    await waitFor('the coil written', async () => (await swValue()) === 1, 10000);
    await expect.poll(async () => (await nodeLook(page, SW)).fills, { timeout: 5000 }).not.toEqual(before.fills);
    expect((await stageFacts(page, SW)).marks).toBe(0);
    expect(await page.locator('.control-pending').count()).toBe(0);
    await page.screenshot({ path: join(artefactDir(), 'control-answered.png') });
    await page.close();
  });

  it('offers no control to an account with the monitoring right only', async () => {
    const page = await lanMonitor(VIEWER);
    const logs = await controlLogCount();
    const value = await swValue();
    const look = await nodeLook(page, SW);
    await clickComponent(page, SW);
    expect((await stageFacts(page, SW)).cursor).not.toBe('pointer');
    await new Promise((r) => setTimeout(r, 1000));
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await page.getByText(/통신 문제|제어 거부/).count()).toBe(0);
    expect((await stageFacts(page, SW)).marks).toBe(0);
    expect(await nodeLook(page, SW)).toEqual(look);
    expect(await controlLogCount()).toBe(logs);
    expect(await swValue()).toBe(value);
    // Monitoring clicks still work: a bound value shows its status list.
    await clickComponent(page, BOX);
    await page.getByRole('dialog', { name: 'ValueBox' }).waitFor();
    await page.screenshot({ path: join(artefactDir(), 'control-monitoring-only.png') });
    await page.close();
  });

  it('shows a refusal by the server as a refusal, not as a communication fault', async () => {
    const page = await lanMonitor(OPERATOR);
    const value = await swValue();
    // The administrator takes the control right away while the operator is signed in.
    const r = await fetch(`http://127.0.0.1:${service.core}/api/users/${OPERATOR.userId}`, {
      method: 'PUT',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ permissions: { monitoring: true, control: false, admin: false } }),
    });
    expect(await r.json()).toMatchObject({ status: 'success' });
    const look = await nodeLook(page, SW);
    await clickComponent(page, SW);
    const dialog = page.getByRole('dialog', { name: '중요 제어 요청' });
    await dialog.getByRole('button', { name: '승인' }).click({ timeout: 6000 });
    await page.getByText('제어 거부: 이 계정에는 제어 권한이 없습니다.').first().waitFor();
    expect(await page.getByText('통신 문제', { exact: false }).count()).toBe(0);
    expect(await nodeLook(page, SW)).toEqual(look);
    expect(await swValue()).toBe(value);
    await page.screenshot({ path: join(artefactDir(), 'control-refused.png') });
    // Refused once, no longer offered.
    await expect.poll(async () => {
      const f = await stageFacts(page, SW);
      await page.mouse.move(f.x, f.y);
      return (await stageFacts(page, SW)).cursor;
    }).not.toBe('pointer');
    await page.close();
  });

  it('refuses control while the web server\'s remote control is off, and offers none after', async () => {
    const page = await lanMonitor({ userId: 'admin', password: 'mirt' });
    const value = await swValue();
    const setSwitch = (allowControl: boolean) => service.post('/api/web-server/start', { port: service.web, allowControl });
    try {
      expect(await setSwitch(false)).toMatchObject({ allowControl: false });
      await waitFor('the web server again', async () => (await fetch(`${service.webUrl}/health`)).ok);
      const look = await nodeLook(page, SW);
      await clickComponent(page, SW);
      await page.getByRole('dialog', { name: '중요 제어 요청' }).getByRole('button', { name: '승인' }).click({ timeout: 6000 });
      await page.getByText('제어 거부: 서버가 원격 제어를 거부했습니다. 웹 원격 제어가 비활성화되어 있습니다. (모니터링 전용)').first().waitFor();
      expect(await page.getByText('통신 문제', { exact: false }).count()).toBe(0);
      expect(await nodeLook(page, SW)).toEqual(look);
      expect(await swValue()).toBe(value);
      await page.screenshot({ path: join(artefactDir(), 'control-web-switch-off.png') });
      await page.close();

      // Signed in afresh: the switch is learnt at once and nothing is offered.
      const again = await lanMonitor({ userId: 'admin', password: 'mirt' });
      await clickComponent(again, SW);
      expect((await stageFacts(again, SW)).cursor).not.toBe('pointer');
      await new Promise((r) => setTimeout(r, 1000));
      expect(await again.getByRole('dialog').count()).toBe(0);
      await again.close();
    } finally {
      await setSwitch(true);
      await waitFor('the web server again', async () => (await fetch(`${service.webUrl}/health`)).ok);
    }
  });

  it.each([
    ['phone', { width: 390, height: 844 }, true],
    ['phone-side', { width: 844, height: 390 }, true],
    ['tablet', { width: 820, height: 1180 }, true],
    ['laptop', { width: 1280, height: 800 }, false],
  ])('a %s width shows the page across the width with one-line menu captions', async (name, viewport, phone) => {
    const page = await lanMonitor({ userId: 'admin', password: 'mirt' }, viewport, phone);
    const f = await stageFacts(page, FAR_BOX);
    const canvasWidth = 1920;
    if (viewport.width < 1024) {
      expect(f.scale).toBeGreaterThan(0.19);
      expect(f.width).toBeGreaterThan(viewport.width - 10);
    }
    expect(f.width).toBeLessThanOrEqual(viewport.width);
    expect(f.width).toBeCloseTo(canvasWidth * f.scale, 0);
    // The far corner's value box is on the page and inside the window's width.
    expect(f.x).toBeLessThan(viewport.width);
    expect((await nodeLook(page, FAR_BOX)).text).toBe('42.0');
    // A page taller than its area scrolls down to its last row.
    const area = await page.getByTestId('page-canvas').evaluate((el) => {
      el.scrollTop = el.scrollHeight;
      return { scrolls: el.classList.contains('scrolls'), over: el.scrollHeight - el.clientHeight, top: el.scrollTop };
    });
    if (name === 'phone-side') expect(area.over).toBeGreaterThan(50);
    if (area.over > 1) expect(area).toMatchObject({ scrolls: true, top: area.over });
    const lines = await page.evaluate(() =>
      [...document.querySelectorAll('.menubar button, .tabs button, .page-list button')].map((b) => {
        const range = document.createRange();
        range.selectNodeContents(b);
        const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        return { caption: b.textContent ?? '', lines: tops.size };
      }),
    );
    expect(lines.length).toBeGreaterThan(3);
    for (const l of lines) expect(l, l.caption).toMatchObject({ lines: 1 });
    await page.screenshot({ path: join(artefactDir(), `control-${name}-${viewport.width}.png`) });
    // A menu opened from the bar is whole and inside the window.
    await page.locator('.menubar > .menu > button').first().click();
    const items = page.locator('.menu-items');
    await items.waitFor();
    const box = (await items.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(viewport.width + 1);
    await page.screenshot({ path: join(artefactDir(), `control-${name}-${viewport.width}-menu.png`) });
    await page.close();
  });
});

describe('control from the desktop program', () => {
  it('leaves one control-log row, the server\'s, naming the signed-in account', async () => {
    interface LogRow {
      user_id: string;
      tag_id: string;
      details: string | null;
    }
    const swRows = async () => ((await service.get('/api/control-logs')) as { logs: LogRow[] }).logs.filter((r) => r.tag_id === 'SW');
    const before = (await swRows()).length;
    const log: HostLog = { calls: [] };
    const page = await openDesktop(browser, service, 'ctrl_proj', { theme: 'dark', log });
    await page.evaluate(() => (location.hash = '#/monitor/graphic'));
    await page.locator('.app.monitor').waitFor();
    await expect.poll(async () => (await nodeLook(page, BOX)).text, { timeout: 15000 }).toBe('42.0');
    const value = await swValue();
    await clickComponent(page, SW); // the desktop asks no approval
    await page.getByText(value ? 'SW OFF' : 'SW ON').first().waitFor();
    await expect.poll(swValue, { timeout: 10000 }).toBe(value ? 0 : 1);
    await page.screenshot({ path: join(artefactDir(), 'control-desktop-written.png') });
    const rows = await swRows();
    expect(rows.length).toBe(before + 1);
    expect(rows[0].user_id).toBe('admin');
    expect(JSON.parse(rows[0].details ?? '{}')).toMatchObject({ origin: 'local', route: '/api/control', status: 'success' });
    // The desktop's own log got no second row for it.
    expect(log.calls.filter((c) => c.cmd === 'save_audit_log')).toEqual([]);
    await page.close();
  });
});
