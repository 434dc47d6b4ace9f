// Live values in a LAN browser against a real server: a value ingested after
// sign-in reaches the tag browser and a page's value box within 2 s; with
// the feeds stopped (the desktop program's editor) the tag browser's refresh still shows the
// server's newest value; the signal state shows; signing out stops every
// feed's requests.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { openDesktop, openTagBrowserInEditor } from './desktopHost';
import { Service, artefactDir, launchBrowser, plantProject } from './harness';

let service: Service;
let browser: Browser;
const TAG = 'LIVE_T1';
const BOX = 'live_box';
const BOUND_MS = 2000;

beforeAll(async () => {
  service = new Service();
  await service.start();
  // The project the LAN server serves: one page with a value box bound to the tag.
  const pages = [
    {
      id: 'page_live',
      name: '실시간',
      components: [{ id: BOX, type: 'ValueBox', x: 200, y: 200, width: 220, height: 80, tags: { val: TAG }, style: { fontSize: 30 } }],
    },
  ];
  await plantProject(service, 'live_proj', { pages, tags: [{ key: TAG, name: '실시간 온도', type: 'AI', value: '1' }] });
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function signIn(): Promise<Page> {
  browser ??= await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${service.webUrl}/index.html`);
  await page.locator('input[name=userId]').fill('admin');
  await page.locator('input[name=password]').fill('mirt');
  await page.getByRole('button', { name: '로그인' }).click();
  await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
  return page;
}

function boxText(page: Page): Promise<string> {
  return page.evaluate((cid) => {
    const K = (window as unknown as { Konva?: { stages: Array<{ findOne(sel: string): { find(sel: string): Array<{ name(): string; text?: () => string }> } | undefined }> } }).Konva;
    const n = K?.stages.at(-1)?.findOne(`#${cid}`);
    const t = n?.find('Shape').find((s) => s.name() === 'value-text');
    return t?.text ? t.text() : '';
  }, BOX);
}

/** The tag list of the read-only tag management dialog, with its live view on. */
async function openTagList(page: Page): Promise<void> {
  await page.getByRole('menuitem', { name: '설정 조회(S)' }).click();
  await page.locator('[data-command=tools_tag]').click();
  await page.getByTestId(`tm-value-${TAG}`).waitFor();
  await page.getByLabel('실시간 보기(시운전활성화)').check();
}

/** Ingests `value` and waits until every reader shows it; the time it took. */
async function ingestAndWait(readers: Array<() => Promise<string | null>>, value: string): Promise<number> {
  const started = Date.now();
  expect(await service.ingest([{ key: TAG, type: 'AI', value }])).toMatchObject({ status: 'success' });
  for (const read of readers) await expect.poll(async () => ((await read()) ?? '').includes(value), { timeout: 4000, interval: 50 }).toBe(true);
  return Date.now() - started;
}

describe('live values in a LAN browser', () => {
  it('a value ingested after sign-in reaches the value box and the tag list within 2 s', async () => {
    const page = await signIn();
    await page.getByTestId('page-list').getByRole('button', { name: '실시간', exact: true }).click();
    await expect.poll(() => boxText(page), { timeout: 10000 }).toContain('1');

    // The first value after sign-in: the page's value box.
    expect(await ingestAndWait([() => boxText(page)], '41.5')).toBeLessThan(BOUND_MS);

    // With the tag list open, both show each new value.
    await openTagList(page);
    const cell = page.getByTestId(`tm-value-${TAG}`);
    for (const value of ['42.5', '43.5']) expect(await ingestAndWait([() => cell.textContent(), () => boxText(page)], value)).toBeLessThan(BOUND_MS);
    await page.screenshot({ path: join(artefactDir(), 'live-tag-list.png') });
    await page.keyboard.press('Escape');
    // Once, in a loaded run, the dialog stayed open: what was over it and where the key went say why.
    await page.getByTestId('tag-manage').waitFor({ state: 'detached', timeout: 10000 }).catch(async (e: unknown) => {
      const seen = await page.evaluate(() => ({
        dialogs: [...document.querySelectorAll('[role=dialog]')].map((d) => d.getAttribute('aria-label')),
        backdrops: document.querySelectorAll('.dialog-backdrop').length,
        focus: document.activeElement?.outerHTML.slice(0, 120),
      }));
      throw new Error(`the tag dialog stayed open after Escape: ${JSON.stringify(seen)}\n${String(e)}`);
    });

    // The footer's signal state, recomputed every 2 s: values are there.
    await expect.poll(() => page.getByTestId('signal-state').getAttribute('data-state'), { timeout: 5000 }).toBe('good');
    await page.screenshot({ path: join(artefactDir(), 'live-value-box.png') });
    await page.close();
  });

  it('with the feeds stopped, the tag browser and its refresh show the server value, not the older one held', async () => {
    // Editing is the desktop program's: this runs in its form.
    browser ??= await launchBrowser();
    const page = await openDesktop(browser, service, 'live_proj', { viewport: { width: 1400, height: 900 } });
    await page.getByRole('button', { name: '감시 모드' }).click();
    await page.locator('.app.monitor').waitFor();
    await page.getByTestId('page-list').getByRole('button', { name: '실시간', exact: true }).click();
    await ingestAndWait([() => boxText(page)], '50.5');
    // The editor runs no live feeds: the store keeps 50.5 while the server moves on.
    await page.getByRole('button', { name: '편집 모드' }).click();
    await page.getByRole('button', { name: '편집모드 열기' }).click();
    await page.locator('.app.edit').waitFor();
    await new Promise((r) => setTimeout(r, 500));
    expect(await service.ingest([{ key: TAG, type: 'AI', value: '51.5' }])).toMatchObject({ status: 'success' });
    await openTagBrowserInEditor(page);
    const cell = page.getByTestId(`tag-value-${TAG}`);
    await expect.poll(() => cell.textContent(), { timeout: BOUND_MS }).toBe('51.5');
    expect(await service.ingest([{ key: TAG, type: 'AI', value: '52.5' }])).toMatchObject({ status: 'success' });
    await new Promise((r) => setTimeout(r, 2500));
    expect(await cell.textContent()).toBe('51.5');
    await page.getByRole('button', { name: '새로고침' }).click();
    await expect.poll(() => cell.textContent(), { timeout: BOUND_MS }).toBe('52.5');
    await page.screenshot({ path: join(artefactDir(), 'live-tag-browser-edit-refresh.png') });
    await page.close();
  });

  it('the tag browser creates and deletes a virtual tag', async () => {
    browser ??= await launchBrowser();
    const page = await openDesktop(browser, service, 'live_proj', { viewport: { width: 1400, height: 900 } });
    page.on('dialog', (d) => void d.accept());
    await openTagBrowserInEditor(page);
    await page.getByRole('button', { name: '＋ 가상 태그 추가' }).click();
    const form = page.getByRole('dialog', { name: '가상 태그 생성' });
    await form.locator('select').selectOption('SV');
    await form.locator('label', { hasText: '태그 이름' }).locator('input').fill('운전 상태');
    await form.getByRole('button', { name: '추가' }).click();
    const row = page.locator('tr', { hasText: '운전 상태' });
    await row.waitFor();
    const id = await row.getAttribute('data-tag-id');
    expect(id).toMatch(/^v_str_\d{4}$/);
    const tags = (await service.get('/api/tags?all=true')) as Record<string, Record<string, { address?: string }>>;
    expect(tags.SV?.[id!]?.address).toBe('SV:virtual');
    await row.click({ button: 'right' });
    await page.locator('.context-menu').getByRole('button', { name: '🗑 삭제' }).click();
    await row.waitFor({ state: 'detached' });
    await page.close();
  });

  it('signing out stops every live feed', async () => {
    const page = await signIn();
    const reads: string[] = [];
    page.on('request', (r) => {
      const u = r.url();
      if (/\/api\/(tags|sse\/)|\/ws\//.test(u)) reads.push(u);
    });
    await expect.poll(() => reads.length, { timeout: 5000 }).toBeGreaterThan(0);
    await page.getByRole('menuitem', { name: '시스템(S)' }).click();
    await page.locator('[data-command=file_logout]').click();
    await page.locator('input[name=password]').waitFor();
    // Requests already under way may finish; none starts after this.
    await new Promise((r) => setTimeout(r, 300));
    const before = reads.length;
    await new Promise((r) => setTimeout(r, 4500));
    expect(reads.slice(before)).toEqual([]);
    await page.close();
  });
});
