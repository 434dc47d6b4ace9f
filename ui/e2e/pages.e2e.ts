// Operator pages against a real server and a real Modbus slave: every palette
// group drawn in the editor (screenshots kept), a page with a value box, a
// lamp and a switch bound to Modbus tags edited, saved and reopened
// unchanged, its values live in monitoring, the switch writing the coil
// (read back by mbpoll), a fourth click within 5 s refused, and a LAN
// browser's write waiting for the operator's approval.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, launchBrowser, readPoint as readHarnessPoint, slaveLink, waitFor, waitForPolled } from './harness';
import { canvasPoint, pageButton } from './canvasProbe';
import { openDesktop } from './desktopHost';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
let projectDir: string;
const PROJECT = 'pages_proj';
const MONITOR_PAGE = '감시';
const MIRROR_PAGE = '감시 2호기';
const GROUPS = ['기본', '버튼/스위치', '고급', '램프', '파이프'];

function mbpoll(args: string[]): string {
  return execFileSync('mbpoll', ['-m', 'tcp', '-a', '1', '-p', String(slaves.ports[0]), '-1', ...args.slice(0, -1), '127.0.0.1', ...args.slice(-1)], { encoding: 'utf8', timeout: 10000 });
}
const readPoint = (table: 0 | 4, ref: number): number => readHarnessPoint(slaves.ports[0], table, ref);
function writeRegister(ref: number, value: number): void {
  mbpoll(['-t', '4', '-r', String(ref), String(value)]);
}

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
  expect(await service.post('/api/configs', { tcpConfig: [slaveLink(slaves.ports[0], { port_label: 'PLANT' })] })).toMatchObject({ status: 'success' });
  const tags = [
    { id: 'TEMP', name: 'TEMP', type: 'AI', address: '40043', data_type: 'Int16', comm_port: 'PLANT' },
    { id: 'LAMP', name: 'LAMP', type: 'AI', address: '40002', data_type: 'Int16', comm_port: 'PLANT' },
    { id: 'SW', name: 'SW', type: 'BO', address: '11', data_type: 'Int16', comm_port: 'PLANT' },
    { id: 'TEMP2', name: 'TEMP2', type: 'AI', address: '40044', data_type: 'Int16', comm_port: 'PLANT' },
  ];
  expect(await service.post('/api/tags', { tags })).toMatchObject({ status: 'success' });
  await waitForPolled(service, (v) => Number(v.TEMP) === 42 && Number(v.LAMP) === 1);
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

async function desktopPage(): Promise<Page> {
  return openDesktop(browser, service, PROJECT);
}

async function addPage(page: Page, name: string): Promise<void> {
  await page.getByRole('menuitem', { name: '파일(F)' }).click();
  await page.locator('[data-command=file_new_page]').click();
  await page.locator('input[name=name]').fill(name);
  await page.getByRole('button', { name: '추가' }).click();
  await expect.poll(() => page.getByTestId('active-page').textContent()).toBe(name);
}

interface NodeInfo {
  id: string;
  type: string;
  x: number;
  y: number;
  cx: number;
  cy: number;
}

/** The canvas components as Konva holds them, with their centres in page coordinates. */
function canvasNodes(page: Page): Promise<NodeInfo[]> {
  return page.evaluate(() => {
    const K = (window as unknown as { Konva: { stages: Array<{ container(): HTMLElement; find(sel: string): Array<Record<string, (...a: unknown[]) => unknown>> }> } }).Konva;
    const st = K.stages[K.stages.length - 1];
    const box = st.container().getBoundingClientRect();
    return st.find('.component').map((n) => {
      const r = n.getClientRect() as { x: number; y: number; width: number; height: number };
      return { id: n.id() as string, type: n.getAttr('compType') as string, x: n.x() as number, y: n.y() as number, cx: box.left + r.x + r.width / 2, cy: box.top + r.y + r.height / 2 };
    });
  });
}


async function place(page: Page, type: string, x: number, y: number): Promise<string> {
  const item = page.locator(`.palette-items button[data-type="${type}"]`);
  if (!(await item.isVisible())) await page.locator('.palette-search').fill(type);
  await item.click();
  const p = await canvasPoint(page, x, y);
  await page.mouse.click(p.x, p.y);
  const id = (await page.locator('[data-testid=component-settings] h3 small').textContent()) ?? '';
  expect(id).toMatch(/^comp_\d+_[0-9a-z]{6}$/);
  return id;
}

async function clickNode(page: Page, id: string): Promise<void> {
  const n = (await canvasNodes(page)).find((x) => x.id === id);
  if (!n) throw new Error(`no component ${id} on the canvas`);
  await page.mouse.click(n.cx, n.cy);
}

async function bind(page: Page, id: string, role: string, tag: string): Promise<void> {
  await clickNode(page, id);
  await expect.poll(() => page.locator('[data-testid=component-settings] h3 small').textContent()).toBe(id);
  try {
    await page.locator(`input[name="tag-${role}"]`).fill(tag, { timeout: 5000 });
  } catch (e) {
    await page.screenshot({ path: join(artefactDir(), `bind-failed-${role}.png`) });
    throw e;
  }
  await page.locator('[data-testid=component-settings]').getByRole('button', { name: '저장' }).click();
}

/** A component's shown value text (value boxes) or the fills it draws. */
function nodeLook(page: Page, id: string): Promise<{ text: string; fills: string[] }> {
  return page.evaluate((cid) => {
    const K = (window as unknown as { Konva: { stages: Array<{ findOne(sel: string): { find(sel: string): Array<{ getClassName(): string; fill(): unknown; text?: () => string; name(): string }> } | undefined }> } }).Konva;
    const n = K.stages[K.stages.length - 1].findOne(`#${cid}`);
    if (!n) return { text: '', fills: [] };
    const shapes = n.find('Shape');
    const text = shapes.find((s) => s.name() === 'value-text');
    return { text: text?.text ? text.text() : '', fills: shapes.map((s) => String(s.fill() ?? '')) };
  }, id);
}

const savedPages = () => JSON.parse(readFileSync(join(projectDir, 'pages.spg'), 'utf8')) as Array<{ id: string; name: string; components: Array<Record<string, unknown>> }>;
const monitorComponents = () => savedPages().find((p) => p.name === MONITOR_PAGE)!.components;

describe('operator pages', () => {
  it('draws every palette group, edits and binds a page, and reopens it unchanged', async () => {
    const page = await desktopPage();
    expect(page.url()).toContain('#/edit/graphic');
    for (const [g, group] of GROUPS.entries()) {
      await addPage(page, `팔레트 ${group}`);
      await page.locator(`.palette-groups button[data-group="${group}"]`).click();
      const types = await page.locator('.palette-items button').evaluateAll((els) => els.map((e) => e.getAttribute('data-type') ?? ''));
      expect(types.length).toBeGreaterThan(5);
      for (const [i, type] of types.entries()) await place(page, type, 150 + (i % 5) * 340, 150 + Math.floor(i / 5) * 300);
      expect((await canvasNodes(page)).length).toBe(types.length);
      await page.locator('.page-area').screenshot({ path: join(artefactDir(), `palette-${g + 1}.png`) });
    }

    await addPage(page, MONITOR_PAGE);
    const box = await place(page, 'ValueBox', 300, 300);
    const lamp = await place(page, 'LampDome', 600, 300);
    const sw = await place(page, 'Switch', 900, 300);
    await bind(page, box, 'val', 'TEMP');
    await bind(page, lamp, 'sts', 'LAMP');
    await bind(page, sw, 'action', 'SW');
    // A mirror of the page pointed at the second unit by prefix substitution.
    await addPage(page, MIRROR_PAGE);
    const settings = page.getByTestId('page-settings');
    await settings.locator('input[name=basePrefix]').fill('TEMP');
    await settings.locator('input[name=fixedPrefix]').fill('TEMP2');
    await settings.locator('select[name=sourcePageId]').selectOption({ label: MONITOR_PAGE });
    await settings.getByRole('button', { name: '저장', exact: true }).click();
    await expect.poll(async () => (await canvasNodes(page)).map((n) => n.id)).toEqual([box, lamp, sw]);
    await page.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();

    const before = readFileSync(join(projectDir, 'pages.spg'), 'utf8');
    const comps = monitorComponents();
    expect(comps.map((c) => [c.type, c.tags])).toEqual([
      ['ValueBox', { val: 'TEMP' }],
      ['Lamp', { sts: 'LAMP' }],
      ['Switch', { action: 'SW', val: 'SW', sts: null }],
    ]);
    expect(comps[2]).toMatchObject({ toastOn: 'SW ON', toastOff: 'SW OFF' });
    const mirror = savedPages().find((p) => p.name === MIRROR_PAGE)!;
    expect(mirror).toMatchObject({ components: [], canvasSettings: { basePrefix: 'TEMP', fixedPrefix: 'TEMP2', sourcePageId: savedPages().find((p) => p.name === MONITOR_PAGE)!.id } });
    await page.close();

    // Reopened: the same components where they were, and saving again writes the same pages.
    const again = await desktopPage();
    await pageButton(again, MONITOR_PAGE).click();
    await expect.poll(async () => (await canvasNodes(again)).map((n) => [n.id, n.type, n.x, n.y])).toEqual(comps.map((c) => [c.id, c.type, c.x, c.y]));
    await again.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
    await again.getByText('프로젝트가 저장되었습니다.').first().waitFor();
    expect(readFileSync(join(projectDir, 'pages.spg'), 'utf8')).toBe(before);
    await again.close();
  });

  it('shows the slave\'s values live, writes the coil from the switch and refuses a fourth click within 5 s', async () => {
    const [box, lamp, sw] = monitorComponents().map((c) => String(c.id));
    const page = await desktopPage();
    await page.getByRole('button', { name: '감시 모드' }).click();
    await page.locator('.app.monitor').waitFor();
    await pageButton(page, MONITOR_PAGE).click();
    await expect.poll(async () => (await nodeLook(page, box)).text, { timeout: 10000 }).toBe('42.0');
    await expect.poll(async () => (await nodeLook(page, lamp)).fills, { timeout: 10000 }).toContain('#22c55e');

    await pageButton(page, MIRROR_PAGE).click();
    await expect.poll(async () => (await nodeLook(page, box)).text, { timeout: 10000 }).toBe('43.0');
    await pageButton(page, MONITOR_PAGE).click();
    await expect.poll(async () => (await nodeLook(page, box)).text, { timeout: 10000 }).toBe('42.0');

    writeRegister(43, 123);
    writeRegister(2, 0);
    await waitFor('the engine reading the new values', async () => {
      const c = (await service.get('/api/tags/cache')) as { values?: Record<string, unknown> };
      return Number(c.values?.TEMP) === 123 && Number(c.values?.LAMP) === 0;
    }, 20000);
    await expect.poll(async () => (await nodeLook(page, box)).text, { timeout: 10000 }).toBe('123.0');
    await expect.poll(async () => (await nodeLook(page, lamp)).fills, { timeout: 10000 }).not.toContain('#22c55e');

    expect(readPoint(0, 11)).toBe(0);
    await clickNode(page, sw);
    await page.getByText('SW ON').first().waitFor();
    await waitFor('the coil written', async () => readPoint(0, 11) === 1, 10000);
    await page.screenshot({ path: join(artefactDir(), 'monitoring.png') });

    // Three writes within 5 s pass; the fourth is refused and nothing more is written.
    // A click while the component's write is unanswered is ignored, so each
    // click waits for the answer of the one before.
    const answered = () => waitFor('the write answered', async () => (await page.getByText('제어 응답 대기 중').count()) === 0, 5000);
    await answered();
    await clickNode(page, sw);
    await waitFor('the second write', async () => readPoint(0, 11) === 0, 5000);
    await answered();
    await clickNode(page, sw);
    await waitFor('the third write', async () => readPoint(0, 11) === 1, 5000);
    await answered();
    await clickNode(page, sw);
    await page.getByText('비정상 제어 패턴 감지: 단시간 내 반복 제어가 차단되었습니다.').first().waitFor();
    expect(readPoint(0, 11)).toBe(1);
    const logs = (await service.get('/api/control-logs')) as { logs: Array<{ tag_id: string }> };
    expect(logs.logs.filter((l) => l.tag_id === 'SW').length).toBe(3);
    await page.close();
  });

  it('a LAN browser asks for approval before writing a digital output', async () => {
    const [, , sw] = monitorComponents().map((c) => String(c.id));
    const lan = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    await lan.goto(`${service.webUrl}/index.html`);
    await lan.locator('input[name=userId]').fill('admin');
    await lan.locator('input[name=password]').fill('mirt');
    await lan.getByRole('button', { name: '로그인' }).click();
    await lan.locator('[data-testid=page-list][data-loaded=true]').waitFor();
    await lan.evaluate(() => (location.hash = '#/monitor/graphic'));
    await lan.locator('.app.monitor').waitFor();
    await pageButton(lan, MONITOR_PAGE).click();
    await expect.poll(async () => (await canvasNodes(lan)).some((n) => n.id === sw), { timeout: 10000 }).toBe(true);
    await expect.poll(async () => (await nodeLook(lan, monitorComponents()[0].id as string)).text, { timeout: 10000 }).toBe('123.0');
    // The coil reads 1: the switch writes 0 once approved.
    await new Promise((r) => setTimeout(r, 5200));
    await clickNode(lan, sw);
    const dialog = lan.getByRole('dialog', { name: '중요 제어 요청' });
    await dialog.waitFor();
    await dialog.getByText('중요 제어 명령을 실행하려고 합니다.').waitFor();
    await dialog.getByText('BO_SW → 0').waitFor();
    await dialog.getByText(/초 후 승인 가능\.\.\./).waitFor();
    expect(await dialog.getByRole('button', { name: '승인' }).isDisabled()).toBe(true);
    await lan.screenshot({ path: join(artefactDir(), 'approval.png') });
    expect(readPoint(0, 11)).toBe(1);
    await dialog.getByRole('button', { name: '승인' }).click({ timeout: 5000 });
    await waitFor('the approved write', async () => readPoint(0, 11) === 0, 10000);
    await lan.close();
  });
});
