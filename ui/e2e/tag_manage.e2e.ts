// Tag management against a real server and a real Modbus slave: live
// values in the list; one hundred tags renamed and rescaled in one batch
// and read back from the tag route; a workbook exported, changed and
// imported back; a workbook with a bad row refused with its row number and
// nothing stored; a bulk delete and the clear-all word; both themes.
import { join } from 'node:path';
import ExcelJS from 'exceljs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, launchBrowser, plantProject, slaveLink, waitFor } from './harness';
import { openDesktop, openMenuItem, type HostLog } from './desktopHost';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
const PROJECT = 'tag_manage_proj';
const BULK = Array.from({ length: 100 }, (_, i) => `analog_virtual_${i + 1}`);
const bulkName = (i: number) => `BULK_${String(i + 1).padStart(3, '0')}`;

type TagMap = Record<string, Record<string, Record<string, unknown>>>;
async function stored(): Promise<Record<string, Record<string, unknown>>> {
  const map = (await service.get(`/api/tags?all=true&_t=${Date.now()}`)) as TagMap;
  return Object.assign({}, ...Object.values(map));
}

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  await service.start();
  const port = String(slaves.ports[0]);
  const device = [
    { id: 'TEMP', name: '공급 온도', type: 'AI', address: '40043', data_type: 'Int16', comm_port: `127.0.0.1:${port}` },
    { id: 'HUM', name: '습도', type: 'AI', address: '40044', data_type: 'Int16', comm_port: `127.0.0.1:${port}` },
    { id: 'FAN', name: '팬 운전', type: 'BO', address: 'virtual', comm_port: `127.0.0.1:${port}` },
  ];
  const bulk = BULK.map((id, i) => ({ id, name: bulkName(i), type: 'VA', address: 'VA:virtual', value: '0', scale: 1, unit: '℃' }));
  await plantProject(service, PROJECT, {
    pages: [{ id: 'page_tm', name: '태그', components: [] }],
    configs: { tcpConfig: [slaveLink(slaves.ports[0])] },
    tags: [...device, ...bulk],
    polled: (v) => Number(v.TEMP) === 42 && Number(v.HUM) === 43,
  });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

async function openTagManagement(theme: 'dark' | 'light', log?: HostLog): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme, log, viewport: { width: 1600, height: 1000 } });
  await openMenuItem(page, '도구(T)', 'tools_tag');
  await page.getByTestId('tag-manage').waitFor();
  return page;
}

const value = (page: Page, key: string) => page.getByTestId(`tm-value-${key}`).textContent();
const search = (page: Page, text: string) => page.getByPlaceholder('태그 이름/ID 검색...').fill(text);

async function pickFile(page: Page, path: string): Promise<void> {
  await page.getByTestId('tm-import-file').setInputFiles(path);
}

describe('tag management', () => {
  it('lists the tags with live values, and marks a real tag without address', async () => {
    const page = await openTagManagement('dark');
    await expect.poll(() => value(page, 'TEMP'), { timeout: 15000 }).toBe('42');
    expect(await value(page, 'HUM')).toBe('43');
    // A value that changes reaches the list.
    await service.ingest([{ key: BULK[0], type: 'VA', value: '77.5' }]);
    await expect.poll(() => value(page, BULK[0]), { timeout: 10000 }).toBe('77.5');
    const fan = page.locator('[data-tag-key="FAN"]');
    expect(await fan.locator('.tm-noaddr').textContent()).toBe('주소 없음');
    // The channel tree narrows the list: the real folder holds the device tags only.
    await page.locator('[data-tree="real"]').click();
    await expect.poll(() => page.locator('[data-tag-key]').count()).toBe(3);
    await page.locator('[data-tree="all"]').click();
    await page.screenshot({ path: join(artefactDir(), 'tag-manage-dark.png') });

    // One tag edited in its window: the whole record goes back with the change, under the id it had.
    await page.locator('[data-tag-key="TEMP"] [data-col="key"]').dblclick();
    const edit = page.getByTestId('tm-edit');
    await edit.getByLabel('주석 / 설명').fill('공급 덕트');
    await edit.getByLabel('범위 최대').fill('80');
    await page.screenshot({ path: join(artefactDir(), 'tag-manage-edit-dark.png') });
    await edit.getByRole('button', { name: '저장' }).click();
    await page.getByText('태그 수정 완료').waitFor();
    expect((await stored()).TEMP).toMatchObject({ name: '공급 온도', description: '공급 덕트', range_max: '80', address: '40043', data_type: 'Int16' });
    // A name another tag has is refused in the window, which stays open with the edit.
    await page.locator('[data-tag-key="TEMP"] [data-col="key"]').dblclick();
    await edit.getByLabel('이름').fill('습도');
    await edit.getByRole('button', { name: '저장' }).click();
    await edit.getByText('태그 이름이 중복되었습니다: 습도').waitFor();
    await page.keyboard.press('Escape');
    await edit.waitFor({ state: 'detached' });
    expect((await stored()).TEMP?.name).toBe('공급 온도');

    // The live view reads the engine's cache every second.
    const [cacheRead] = await Promise.all([
      page.waitForResponse((r) => r.url().includes('/api/tags/cache') && r.request().method() === 'GET'),
      page.getByLabel('실시간 보기(시운전활성화)').check(),
    ]);
    expect(cacheRead.status()).toBe(200);
    await expect.poll(() => value(page, 'TEMP')).toBe('42');
    await page.getByLabel('실시간 보기(시운전활성화)').uncheck();
    // The statistics viewer counts the tags by kind.
    await page.getByRole('button', { name: '태그 통계 뷰어' }).click();
    await expect.poll(() => page.locator('[data-stat="total"] strong').textContent()).toMatch(/^\d+$/);
    await page.keyboard.press('Escape');
    await page.getByTestId('tm-statistics').waitFor({ state: 'detached' });
    expect(await page.getByTestId('tag-manage').isVisible()).toBe(true);
    await page.close();
  }, 60000);

  it('renames and rescales one hundred tags in one batch', async () => {
    const page = await openTagManagement('dark');
    await search(page, 'BULK_');
    await expect.poll(() => page.locator('.tm-count').textContent()).toContain('100개 태그');
    await page.locator('select[aria-label="선택"]').selectOption('multi');
    await page.locator('.tm-head input[type=checkbox]').check();
    await page.getByRole('button', { name: '이름 일괄 변경' }).click();
    const win = page.getByTestId('tm-batch');
    await expect.poll(() => win.locator('.tm-batch-count').textContent()).toBe('100개 태그');
    for (const [i, id] of BULK.entries()) await win.getByLabel(`새 이름 ${id}`, { exact: true }).fill(`일괄_${String(i + 1).padStart(3, '0')}`);
    await page.screenshot({ path: join(artefactDir(), 'tag-manage-batch-dark.png') });
    await win.getByRole('button', { name: '일괄 적용' }).click();
    await page.getByText('100개 태그의 이름/소수점/종류가 저장되었습니다.').waitFor({ timeout: 30000 });
    let tags = await stored();
    expect(BULK.map((id) => tags[id]?.name)).toEqual(BULK.map((_, i) => `일괄_${String(i + 1).padStart(3, '0')}`));
    // The rest of each record survives the write.
    expect(BULK.every((id) => tags[id]?.unit === '℃' && tags[id]?.type === 'VA')).toBe(true);

    await search(page, '일괄_');
    await expect.poll(() => page.locator('.tm-count').textContent()).toContain('100개 선택');
    await page.getByRole('button', { name: '소수점 일괄 변경' }).click();
    const q = page.getByTestId('tm-question');
    await q.locator('input').fill('0.1');
    await q.getByRole('button', { name: '확인' }).click();
    await expect
      .poll(async () => {
        tags = await stored();
        return BULK.filter((id) => tags[id]?.scale === 0.1).length;
      }, { timeout: 30000 })
      .toBe(100);
    await page.close();
  }, 120000);

  it('exports a workbook, takes it back changed, and refuses one with a bad row storing nothing', async () => {
    const log: HostLog = { calls: [] };
    const page = await openTagManagement('light', log);
    await expect.poll(() => value(page, 'TEMP'), { timeout: 15000 }).toBe('42');
    await page.screenshot({ path: join(artefactDir(), 'tag-manage-light.png') });
    await page.locator('[data-tag-key="FAN"] [data-col="key"]').dblclick();
    await page.getByTestId('tm-edit').getByRole('tab', { name: '고급설정' }).click();
    await page.screenshot({ path: join(artefactDir(), 'tag-manage-edit-advanced-light.png') });
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: '내보내기', exact: true }).click();
    const call = await waitFor('the workbook handed to the desktop program', async () => log.calls.find((c) => c.cmd === 'save_binary_file'));
    expect(call.args.options).toMatchObject({ defaultPath: 'SCADA_Tags.xlsx' });
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.load(new Uint8Array(call.args.bytes as number[]).buffer);
    const ws = wb.getWorksheet('Tags')!;
    expect((ws.getRow(1).values as unknown[]).slice(1)).toEqual([
      '태그 ID (Key)', '태그 이름 (Name)', '태그 종류 (Type)', '통신포트 (comm_port)', '하드웨어 주소 (Address)', '현재값 (Value)', '상태 (Quality)', '가상 소수점 (Scale)',
    ]);
    expect(ws.rowCount).toBe(1 + 3 + 100);
    let humRow = 0;
    ws.eachRow((r, n) => {
      if (r.getCell(1).value === 'HUM') humRow = n;
    });
    expect(ws.getRow(humRow).getCell(6).value).toBe('43');
    // The engineer renames the humidity tag and gives it a scale; the new name comes from a formula, read by its stored result.
    ws.getRow(humRow).getCell(2).value = { formula: 'CONCAT("실내 ","습도")', result: '실내 습도' } as ExcelJS.CellFormulaValue;
    ws.getRow(humRow).getCell(8).value = 0.01;
    const changed = join(artefactDir(), 'tag-manage-changed.xlsx');
    await wb.xlsx.writeFile(changed);
    await pickFile(page, changed);
    await page.getByText('103개 태그를 성공적으로 불러왔습니다.').waitFor({ timeout: 20000 });
    const tags = await stored();
    expect([tags.HUM?.name, tags.HUM?.scale, tags.HUM?.address, tags.HUM?.comm_port]).toEqual(['실내 습도', 0.01, '40044', `127.0.0.1:${slaves.ports[0]}`]);

    // A workbook with one bad row: nothing of it is stored, and the row is named.
    const bad = new ExcelJS.Workbook();
    const sheet = bad.addWorksheet('Tags');
    sheet.addRow(['태그 ID (Key)', '태그 이름 (Name)', '태그 종류 (Type)', '하드웨어 주소 (Address)']);
    sheet.addRow(['NEW_GOOD', '새 태그', 'AI', '40010']);
    sheet.addRow(['NEW_BAD', '잘못된 태그', 'XQ', '40011']);
    const badFile = join(artefactDir(), 'tag-manage-bad.xlsx');
    await bad.xlsx.writeFile(badFile);
    await pickFile(page, badFile);
    const review = page.getByTestId('tm-import-review');
    await review.waitFor();
    expect(await review.locator('[data-row]').evaluateAll((li) => li.map((l) => l.getAttribute('data-row')))).toEqual(['3']);
    expect(await review.locator('[data-row="3"]').textContent()).toBe('3행 C열 (태그 종류 (Type)): 알 수 없는 태그 종류 "XQ"');
    await page.screenshot({ path: join(artefactDir(), 'tag-manage-import-refused-light.png') });
    const after = await stored();
    expect([after.NEW_GOOD, after.NEW_BAD]).toEqual([undefined, undefined]);
    await review.getByRole('button', { name: '취소' }).click();
    expect((await stored()).NEW_GOOD).toBeUndefined();
    await page.close();
  }, 90000);

  it('asks before a bulk delete and reports it; clears all only on the exact word', async () => {
    const page = await openTagManagement('dark');
    await search(page, '일괄_00');
    await page.locator('select[aria-label="선택"]').selectOption('multi');
    await expect.poll(() => page.locator('[data-tag-key]').count()).toBe(9);
    await page.locator('.tm-head input[type=checkbox]').check();
    await page.locator('.tm-toolbar').getByRole('button', { name: '삭제', exact: true }).click();
    const q = page.getByTestId('tm-question');
    expect(await q.textContent()).toContain('선택한 9개 태그를 삭제합니다.');
    await q.getByRole('button', { name: '삭제' }).click();
    await page.getByText('9개 태그를 삭제했습니다.').waitFor({ timeout: 20000 });
    const left = await stored();
    expect(BULK.slice(0, 9).filter((id) => left[id])).toEqual([]);
    expect(Object.keys(left)).toHaveLength(103 - 9);

    await page.getByRole('button', { name: '전체 초기화' }).click();
    await q.locator('input').fill('초기화 ');
    await q.getByRole('button', { name: '전체 초기화' }).click();
    await page.getByText('입력한 단어가 일치하지 않습니다.').waitFor();
    await q.getByRole('button', { name: '확인' }).click();
    expect(Object.keys(await stored())).toHaveLength(94);
    await page.getByRole('button', { name: '전체 초기화' }).click();
    await q.locator('input').fill('초기화');
    await q.getByRole('button', { name: '전체 초기화' }).click();
    await page.getByText('모든 태그가 초기화되었습니다. 94개 태그를 삭제했습니다.').waitFor({ timeout: 20000 });
    expect(await stored()).toEqual({});
    await page.close();
  }, 60000);
});
