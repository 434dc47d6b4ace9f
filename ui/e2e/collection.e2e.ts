// The data collection dialog against a real server: an incomplete model is
// refused with its fields marked; the tag chosen in the tag browser names
// the model and moves its folder; the saved model reaches the configs and
// the collection engine stores the tag's values; deleting the model keeps
// the stored history. Both themes photographed.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser, plantProject, waitFor } from './harness';
import { openDesktop, openMenuItem } from './desktopHost';

let service: Service;
let browser: Browser;
let feed: ReturnType<typeof setInterval> | undefined;
const PROJECT = 'coll_proj';

const two = (n: number) => String(n).padStart(2, '0');
const local = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
async function stored(): Promise<Array<{ time: string; T5?: number }>> {
  const q = new URLSearchParams({ tag_ids: 'T5', start: local(new Date(Date.now() - 3600_000)), end: local(new Date(Date.now() + 60_000)), limit: '1000' });
  return ((await service.get(`/api/tag-history?${q}`)) as { data: Array<{ time: string; T5?: number }> }).data;
}
const configModels = async () => ((await service.get('/api/configs')) as { data: { historyModels?: Array<Record<string, unknown>> } }).data.historyModels ?? [];

beforeAll(async () => {
  service = new Service();
  await service.start();
  await plantProject(service, PROJECT, { pages: [{ id: 'page_c', name: '수집', components: [] }], tags: [{ id: 'T5', name: '냉수 온도', type: 'VA', unit: '℃' }] });
  let i = 0;
  feed = setInterval(() => void service.ingest([{ key: 'T5', type: 'VA', value: String(7 + (i++ % 5)) }]), 400);
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  if (feed) clearInterval(feed);
  await browser?.close();
  await service?.stop();
});

async function openCollection(theme: 'dark' | 'light'): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme });
  await openMenuItem(page, '도구(T)', 'tools_data_collection');
  await page.getByRole('dialog', { name: `수집 설정 [${PROJECT}]` }).waitFor();
  return page;
}

describe('data collection dialog', () => {
  it('refuses an incomplete model, saves one whose tag the engine then stores, and deletes it leaving the history', async () => {
    const page = await openCollection('dark');
    const dialog = page.getByTestId('collection-dialog');
    await expect.poll(() => dialog.getByLabel('수집 모델 이름').inputValue()).toBe('기본 수집 모델');
    expect(await dialog.getByLabel('저장경로').inputValue()).toBe(join(service.home, 'Documents', 'Ombrel', 'history', '기본 수집 모델'));

    // No tag and no unit: refused, both marked, nothing sent to the server.
    await dialog.getByRole('button', { name: '💾 저장' }).click();
    expect(await dialog.getByTestId('coll-note').textContent()).toBe('빨간색으로 표시된 항목을 입력해주세요.');
    expect(await dialog.locator('.coll-missing').count()).toBeGreaterThanOrEqual(2);
    expect(await configModels()).toEqual([]);

    await dialog.getByRole('button', { name: '🏷 태그 추가' }).click();
    await page.locator('[data-tag-id="T5"]').dblclick();
    await expect.poll(() => dialog.getByLabel('수집 모델 이름').inputValue()).toBe('냉수 온도');
    expect(await dialog.getByLabel('저장경로').inputValue()).toBe(join(service.home, 'Documents', 'Ombrel', 'history', '냉수 온도'));
    expect(await dialog.getByTestId('coll-tag').textContent()).toBe('T5');
    await dialog.getByLabel('수집주기').selectOption({ label: '직접입력' });
    await dialog.getByLabel('초', { exact: true }).fill('1');
    await dialog.getByLabel('표시 단위(필수)').selectOption('℃');
    await page.screenshot({ path: join(artefactDir(), 'collection-dark.png') });
    await page.keyboard.press('Control+s');
    await expect.poll(() => dialog.getByTestId('coll-note').textContent()).toBe('저장되었습니다.');
    const [model] = await configModels();
    expect(model).toMatchObject({ name: '냉수 온도', method: 'INTERVAL', interval: '1', tags: ['T5'], unit: '℃', saveMethod: '오래된 파일 삭제', retentionDays: 30, retentionMB: 1000 });
    expect(String(model.id)).toMatch(/^coll_\d+$/);

    const rows = await waitFor('the engine storing T5', async () => {
      const r = await stored();
      return r.length >= 3 ? r : null;
    }, 30000);
    expect(rows.every((r) => typeof r.T5 === 'number' && r.T5 >= 7 && r.T5 <= 11)).toBe(true);

    await dialog.getByRole('button', { name: '🗑 삭제' }).click();
    const ask = page.getByRole('alertdialog');
    expect(await ask.textContent()).toContain('냉수 온도 수집 모델을 정말 삭제하시겠습니까?');
    expect(await ask.textContent()).toContain('이 작업은 설정된 모델 정보만 삭제하며, DB에 수집된 데이터는 지우지 않습니다.');
    await ask.getByRole('button', { name: '확인' }).click();
    await expect.poll(configModels).toEqual([]);
    // The project folder's copy follows the deletion; a window closed before
    // that write would bring the model back with the project's next opening.
    const projectCopy = async () => ((await service.get('/api/project-file?name=history.shs')) as { content?: string }).content;
    await expect.poll(projectCopy, { timeout: 10000 }).toBe('[]');
    const after = await stored();
    expect(after.length).toBeGreaterThanOrEqual(rows.length);
    await page.close();
  });

  it('an EVENT model saves without an interval; light theme', async () => {
    const page = await openCollection('light');
    const dialog = page.getByTestId('collection-dialog');
    await dialog.getByRole('button', { name: '＋ 추가' }).click();
    await expect.poll(() => dialog.getByLabel('수집 모델 이름').inputValue()).toMatch(/^새 수집 모델 \d+$/);
    await dialog.getByText('값 변경 시 수집 (EVENT)').click();
    expect(await dialog.textContent()).toContain('(변경될 때만 기록하므로 주기를 설정하지 않습니다)');
    await dialog.getByRole('button', { name: '🏷 태그 추가' }).click();
    await page.locator('[data-tag-id="T5"]').dblclick();
    await dialog.getByLabel('표시 단위(필수)').selectOption({ label: '직접입력' });
    await dialog.getByLabel('단위를 입력하세요 (예: hPa)').fill('hPa');
    await dialog.getByRole('button', { name: '💾 저장' }).click();
    await expect.poll(() => dialog.getByTestId('coll-note').textContent()).toBe('저장되었습니다.');
    const models = await configModels();
    expect(models.map((m) => [m.name, m.method, m.unit, 'interval' in m])).toEqual([['냉수 온도', 'EVENT', 'hPa', false]]);
    await page.screenshot({ path: join(artefactDir(), 'collection-light.png') });
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByTestId('collection-dialog').count()).toBe(0);
    await page.close();
  });
});
