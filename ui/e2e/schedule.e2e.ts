// The schedule view against a real server and a real Modbus slave: a target
// added from the digital output tags, a half-hour range drawn on the grid
// over the present moment, undo and redo, a refused save that keeps the
// drawing, the saved record read back from the schedule route, and the
// schedule engine switching the device's coil once the schedule is enabled
// in the overview. Both themes photographed.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, launchBrowser, plantProject, readPoint, slaveLink, waitFor } from './harness';
import { openDesktop } from './desktopHost';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
const PROJECT = 'sched_proj';

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  await service.start();
  const button = { id: 'sb_fan', type: 'ScheduleButton', x: 200, y: 160, width: 160, height: 60, text: '팬 스케줄', tags: { action: 'FAN' } };
  await plantProject(service, PROJECT, {
    pages: [{ id: 'page_s', name: '스케줄', components: [button] }],
    configs: { tcpConfig: [slaveLink(slaves.ports[0], { port_label: 'PLANT' })] },
    tags: [
      { id: 'FAN', name: '급기팬 운전', type: 'BO', address: '11', data_type: 'Int16', comm_port: 'PLANT' },
      { id: 'TEMP', name: '공급 온도', type: 'AI', address: '40043', data_type: 'Int16', comm_port: 'PLANT' },
    ],
    polled: (v) => v.FAN !== undefined && Number(v.TEMP) === 42,
  });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

async function openSchedule(theme: 'dark' | 'light'): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme });
  await page.evaluate(() => (location.hash = '#/edit/schedule'));
  await page.getByTestId('schedule-view').waitFor();
  return page;
}

const cell = (page: Page, day: number, slot: number) => page.locator(`[data-testid=schedule-grid] td[data-day="${day}"][data-slot="${slot}"]`);
const onCells = (page: Page) =>
  page.locator('[data-testid=schedule-grid] td.on').evaluateAll((cs) => cs.map((c) => `${c.getAttribute('data-day')}/${c.getAttribute('data-slot')}`));
const slotNow = () => {
  const d = new Date();
  return { day: d.getDay(), slot: d.getHours() * 2 + (d.getMinutes() >= 30 ? 1 : 0) };
};

describe('schedule view', () => {
  it('a range drawn over the present half hour is saved whole and drives the coil once enabled; a refused save keeps it', async () => {
    expect(readPoint(slaves.ports[0], 0, 11)).toBe(0);
    const page = await openSchedule('dark');
    await page.locator('.sched-tree').click({ button: 'right' });
    await page.getByRole('menuitem', { name: '스케줄 태그 추가' }).click();
    const add = page.getByTestId('schedule-add-tag');
    await add.getByPlaceholder('디지털 출력(BO) 태그 검색...').fill('팬');
    expect(await add.locator('li').count()).toBe(1);
    await add.getByRole('button', { name: '급기팬 운전 (FAN)' }).click();
    await expect.poll(() => page.getByTestId('schedule-target').textContent()).toBe('급기팬 운전 (FAN)');
    expect(page.url()).toContain('tab=individual');

    // The present slot and the next one (the next day's first when it is the last), by a drag.
    const { day, slot } = slotNow();
    const next = slot < 47 ? { day, slot: slot + 1 } : { day, slot: 46 };
    await cell(page, day, slot).hover();
    await page.mouse.down();
    await cell(page, next.day, next.slot).hover();
    await page.mouse.up();
    const drawn = [slot, next.slot].sort((a, b) => a - b).map((s) => `${day}/${s}`);
    expect(await onCells(page)).toEqual(drawn);
    expect(await page.getByTestId('schedule-runs').textContent()).toMatch(/^[일월화수목금토] \d\d:\d\d ~ \d\d:\d\d$/);
    await page.keyboard.press('Control+z');
    expect(await onCells(page)).toEqual([]);
    await page.keyboard.press('Control+y');
    expect(await onCells(page)).toEqual(drawn);
    await page.screenshot({ path: join(artefactDir(), 'schedule-editor-dark.png') });

    // The server refuses the first save: the message shows, the drawing stays, nothing is stored.
    let refused = 0;
    await page.route('**/api/schedule', async (route) => {
      if (route.request().method() !== 'POST' || refused > 0) return route.fallback();
      refused++;
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ status: 'error', message: '디스크가 가득 찼습니다' }) });
    });
    await page.getByRole('button', { name: '저장', exact: true }).click();
    await page.getByRole('dialog').getByText('스케줄을 수정하시겠습니까?').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: '확인' }).click();
    await expect.poll(() => page.getByTestId('schedule-save-error').textContent()).toBe('저장 실패: 디스크가 가득 찼습니다');
    expect(await onCells(page)).toEqual(drawn);
    expect(((await service.get('/api/schedules')) as { schedules: unknown[] }).schedules).toEqual([]);

    await page.keyboard.press('Control+s');
    await page.getByRole('dialog').getByRole('button', { name: '확인' }).click();
    await page.getByTestId('schedule-overview').waitFor();
    const stored = (await service.get('/api/schedule/FAN')) as { schedule: { enabled: boolean; data: { grid: boolean[][]; activeValue: number; inactiveValue: number } } };
    expect(stored.schedule.enabled).toBe(false);
    expect(stored.schedule.data.activeValue).toBe(1);
    expect(stored.schedule.data.inactiveValue).toBe(0);
    expect(stored.schedule.data.grid.flatMap((d, i) => d.flatMap((on, s) => (on ? [`${i}/${s}`] : [])))).toEqual(drawn);

    // Enabled in the overview, the engine writes the active value to the coil.
    const row = page.locator('[data-schedule="FAN"]');
    expect(await row.textContent()).toContain('비활성');
    expect(await row.textContent()).toContain('주간 합계: 1.0h');
    await row.getByRole('button', { name: '활성화 하기' }).click();
    await expect.poll(() => row.textContent()).toContain('활성화');
    await expect.poll(() => page.locator('[data-timeline="FAN"]').textContent()).toContain('실행중');
    await waitFor('the schedule engine switching the coil on', async () => readPoint(slaves.ports[0], 0, 11) === 1, 30000);
    await page.screenshot({ path: join(artefactDir(), 'schedule-overview-dark.png') });
    await page.close();
  });

  it('shows the stored week in the calendar, light theme', async () => {
    const page = await openSchedule('light');
    await page.locator('[data-node="FAN"]').click();
    await page.getByTestId('schedule-editor').waitFor();
    await expect.poll(() => page.locator('[data-testid=schedule-grid] td.on').count()).toBe(2);
    // Quick add 22:00 to 06:00 on Monday alone wraps past midnight; undo takes it back.
    await page.getByLabel('quick-start').selectOption('22');
    await page.getByLabel('quick-end').selectOption('6');
    for (const d of ['화', '수', '목', '금']) await page.locator('.sched button.chip', { hasText: d }).click();
    const before = await onCells(page);
    await page.getByRole('button', { name: '추가', exact: true }).click();
    const monday = [...Array.from({ length: 12 }, (_, s) => `1/${s}`), '1/44', '1/45', '1/46', '1/47'];
    // On a Monday the stored range is on that day too: the two together.
    const bySlot = (cells: Iterable<string>) => [...new Set(cells)].sort((a, b) => Number(a.split('/')[1]) - Number(b.split('/')[1]));
    const mondayOf = (cells: string[]) => cells.filter((c) => c.startsWith('1/'));
    expect(mondayOf(await onCells(page))).toEqual(bySlot([...mondayOf(before), ...monday]));
    await page.screenshot({ path: join(artefactDir(), 'schedule-editor-light.png') });
    await page.getByRole('button', { name: '실행취소' }).click();
    expect(await onCells(page)).toEqual(before);
    await page.getByRole('button', { name: '달력' }).click();
    const today = new Date();
    await page.locator(`[data-testid=schedule-calendar] td[data-date="${today.getDate()}"]`).click();
    expect(await page.getByTestId('schedule-day-detail').textContent()).toMatch(/가동 구간 1: \d\d:\d\d ~ \d\d:\d\d/);
    await page.screenshot({ path: join(artefactDir(), 'schedule-calendar-light.png') });
    await page.getByRole('tab', { name: '전체보기' }).click();
    await page.getByTestId('schedule-overview').waitFor();
    await page.screenshot({ path: join(artefactDir(), 'schedule-overview-light.png') });
    await page.close();
  });

  it('a schedule button on a monitoring page opens its target read-only', async () => {
    const page = await openDesktop(browser, service, PROJECT, { theme: 'dark' });
    await page.evaluate(() => (location.hash = '#/monitor/graphic'));
    await page.locator('.app.monitor').waitFor();
    const at = await page.evaluate(() => {
      const K = (window as unknown as { Konva: { stages: Array<{ container(): HTMLElement; findOne(sel: string): { getClientRect(): { x: number; y: number; width: number; height: number } } | undefined }> } }).Konva;
      const st = K.stages[K.stages.length - 1];
      const box = st.container().getBoundingClientRect();
      const r = st.findOne('#sb_fan')!.getClientRect();
      return { x: box.left + r.x + r.width / 2, y: box.top + r.y + r.height / 2 };
    });
    await page.mouse.click(at.x, at.y);
    await page.getByTestId('schedule-editor').waitFor();
    expect(page.url()).toContain('#/monitor/schedule');
    expect(await page.getByTestId('schedule-target').textContent()).toBe('급기팬 운전 (FAN)');
    await expect.poll(() => page.locator('[data-testid=schedule-grid] td.on').count()).toBe(2);
    expect(await page.getByRole('button', { name: '저장', exact: true }).count()).toBe(0);
    // The stored schedule is in the tree even in a window that never drew it.
    await expect.poll(() => page.locator('[data-node="FAN"]').textContent()).toBe('급기팬 운전 (FAN)');
    // A press on the grid changes nothing in monitoring.
    const { day, slot } = slotNow();
    await cell(page, (day + 3) % 7, slot).click();
    expect(await page.locator('[data-testid=schedule-grid] td.on').count()).toBe(2);
    await page.screenshot({ path: join(artefactDir(), 'schedule-monitor-dark.png') });
    await page.close();
  });

  it('the tree takes a folder, a target dragged into it, and deleting the folder deletes its schedules', async () => {
    const page = await openSchedule('light');
    await page.locator('[data-node="FAN"]').waitFor();
    await page.locator('.sched-tree').click({ button: 'right', position: { x: 100, y: 300 } });
    await page.getByRole('menuitem', { name: '폴더 추가' }).click();
    const folder = page.locator('.sched-node.folder');
    await expect.poll(() => folder.textContent()).toContain('새 폴더');
    await page.locator('[data-node="FAN"]').dragTo(folder);
    await expect.poll(() => page.locator('.sched-tree-list .sched-tree-list [data-node="FAN"]').count()).toBe(1);
    const stored = JSON.parse((await page.evaluate(() => localStorage.getItem('scada_schedule_tree'))) ?? '[]') as Array<{ type: string; children?: Array<{ tagId: string }> }>;
    expect(stored.map((n) => [n.type, (n.children ?? []).map((c) => c.tagId)])).toEqual([['folder', ['FAN']]]);
    await page.screenshot({ path: join(artefactDir(), 'schedule-tree-light.png') });

    await folder.click({ button: 'right' });
    await page.getByRole('menuitem', { name: '삭제' }).click();
    await page.getByRole('dialog').getByText('선택한 항목을 삭제하시겠습니까?').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: '확인' }).click();
    await expect.poll(async () => ((await service.get('/api/schedules')) as { schedules: unknown[] }).schedules).toEqual([]);
    await expect.poll(() => page.locator('[data-node="FAN"]').count()).toBe(0);
    await page.close();
  });
});
