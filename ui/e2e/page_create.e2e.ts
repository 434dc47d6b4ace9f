// The page-create dialog against a real server: a page made from every
// catalogue entry (built-in and installed templates) opens, is saved and
// reopened identical; a dropped file that is no template is refused; a page
// bound to legacy "tag_<digits>" ids is moved onto the port tags of the same
// names and its bindings resolve. Screenshots of the dialog in both themes.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser, waitFor } from './harness';
import { openDesktop, type HostLog } from './desktopHost';

let service: Service;
let browser: Browser;
let templatesDir: string;

const projectDir = (name: string) => join(service.home, 'Documents', 'Ombrel', 'projects', name);
const savedPages = (project: string) =>
  JSON.parse(readFileSync(join(projectDir(project), 'pages.spg'), 'utf8')) as Array<{ id: string; name: string; category?: string; parentId?: string | null; canvasSettings?: Record<string, unknown>; components: Array<Record<string, unknown>> }>;

const FIXTURE_TEMPLATES: Array<[string, Record<string, unknown>]> = [
  ['mechanic-page/공조기.sgx', { version: '1.0', type: 'scada_template', name: '공조기', canvasSettings: { basePrefix: 'X' }, components: [
    { id: 'fan', type: 'CentrifugalFan2D', x: 200, y: 200, width: 120, height: 120, label: '급기팬', tags: { sts: 'AHU.FAN' } },
    { id: 'temp', type: 'ValueBox', x: 400, y: 200, width: 120, height: 50, tags: { val: 'AHU.SA_T' } },
  ] }],
  ['electric-page/수변전.sgx', { version: '1.0', name: '수변전', components: [{ id: 't', type: 'Title', x: 20, y: 20, width: 400, height: 40, text: '수변전' }] }],
  ['broken.sgx', { not: 'a template' }],
];

beforeAll(async () => {
  service = new Service();
  await service.start();
  templatesDir = join(service.home, 'templates');
  for (const [path, v] of FIXTURE_TEMPLATES) {
    mkdirSync(join(templatesDir, path, '..'), { recursive: true });
    writeFileSync(join(templatesDir, path), JSON.stringify(v, null, 2));
  }
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

const SHIPPED_TEMPLATES = join(__dirname, '..', 'public', 'templates');

async function open(project: string, theme?: 'light' | 'dark', templates = templatesDir): Promise<Page> {
  mkdirSync(projectDir(project), { recursive: true });
  const log: HostLog = { calls: [], templatesDir: templates };
  return openDesktop(browser, service, project, { log, theme });
}

async function openDialog(page: Page): Promise<void> {
  await page.getByRole('menuitem', { name: '파일(F)' }).click();
  await page.locator('[data-command=file_new_page]').click();
  await page.getByTestId('new-page-dialog').waitFor();
}

const dialog = (page: Page) => page.getByTestId('new-page-dialog');

// Through the File menu: a full-page dashboard takes the page area, editor toolbar included.
async function save(page: Page): Promise<void> {
  await page.locator('.menubar > .menu > button', { hasText: /^파일\(F\)$/ }).click();
  await page.locator('.menu-items [data-command="file_save"]').click();
  await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
}

describe('the page-create dialog', () => {
  it('makes a page from every catalogue entry that is saved and reopened identical', async () => {
    const page = await open('create_proj');
    await openDialog(page);
    // A file that parses as JSON is listed even without components (sorted by its name into 기계설비).
    const tabs = await page.locator('.catalogue-tabs button').evaluateAll((els) => els.map((e) => e.firstChild?.textContent?.trim()));
    expect(tabs).toEqual(['기본', '메인화면', '기계설비', '전력제어', '플러그인']);
    const entries: Array<{ tab: string; id: string }> = [];
    for (const tab of tabs) {
      await page.locator('.catalogue-tabs button', { hasText: tab! }).click();
      for (const id of await page.locator('.gallery-card').evaluateAll((els) => els.map((e) => e.getAttribute('data-entry-id') ?? '')))
        entries.push({ tab: tab!, id });
    }
    expect(entries.map((e) => e.id)).toEqual(expect.arrayContaining(['empty', '_native_cyber', '_native_tactical_console', 'plugin_iframe', 'dyn_공조기.sgx', 'dyn_수변전.sgx']));
    expect(entries).toHaveLength(14);
    await page.keyboard.press('Escape');

    for (const [i, e] of entries.entries()) {
      await openDialog(page);
      await page.locator('.catalogue-tabs button', { hasText: e.tab }).click();
      await page.locator(`.gallery-card[data-entry-id="${e.id}"] .gallery-caption > span`).click();
      const name = `페이지 ${i + 1}`;
      await dialog(page).locator('input[name=name]').fill(name);
      if (e.id === 'plugin_iframe') await dialog(page).locator('input[name=url]').fill('http://127.0.0.1:1/plugin.html');
      if (i === 0) {
        await dialog(page).locator('input[name=basePrefix]').fill(' AHU_BASE ');
        await dialog(page).locator('input[name=prefixOptions]').fill('AHU_1F,AHU_2F');
        await dialog(page).locator('select[name=icon]').selectOption('Zap');
      }
      await page.getByRole('button', { name: '추가', exact: true }).click();
      await expect.poll(() => page.getByTestId('active-page').textContent()).toBe(name);
    }
    await save(page);
    const before = readFileSync(join(projectDir('create_proj'), 'pages.spg'), 'utf8');
    const made = savedPages('create_proj').filter((p) => p.name.startsWith('페이지 '));
    expect(made).toHaveLength(entries.length);
    expect(made[0]).toMatchObject({ icon: 'Zap', category: '기본', components: [], canvasSettings: { basePrefix: 'AHU_BASE', prefixOptions: 'AHU_1F,AHU_2F', fixedPrefix: '' } });
    const ahu = made[entries.findIndex((e) => e.id === 'dyn_공조기.sgx')];
    expect(ahu).toMatchObject({ category: '기계설비', components: FIXTURE_TEMPLATES[0][1].components as unknown[] });
    expect(ahu.canvasSettings).toMatchObject({ basePrefix: '' });
    expect(made[entries.findIndex((e) => e.id === 'plugin_iframe')].components).toEqual([expect.objectContaining({ type: '_plugin_iframe', url: 'http://127.0.0.1:1/plugin.html' })]);
    await page.close();

    const again = await open('create_proj');
    for (const p of made) {
      await again.locator(`[data-page-id="${p.id}"]`).click();
      await expect.poll(() => again.getByTestId('active-page').textContent()).toBe(p.name);
    }
    await save(again);
    expect(readFileSync(join(projectDir('create_proj'), 'pages.spg'), 'utf8')).toBe(before);
    await again.close();
  });

  it('creates several pages at once into a new folder and refuses a dropped file that is no template', async () => {
    const page = await open('multi_proj');
    await openDialog(page);
    await dialog(page).locator('input[name=folderName]').fill('기계실');
    await page.getByRole('button', { name: '폴더 만들기' }).click();
    await dialog(page).locator('select[name=folder]').selectOption({ label: '기계실' });
    await page.locator('.catalogue-tabs button', { hasText: '메인화면' }).click();
    await page.locator('.gallery-card[data-entry-id="_native_cyber"] .gallery-caption > span').click();
    await page.locator('.gallery-card[data-entry-id="_native_matrix"] input[type=checkbox]').click();
    await expect(page.getByText('2개 선택됨').count()).resolves.toBe(1);
    // A script dropped on the dialog is refused by its type and never read as a page.
    const drop = await page.evaluateHandle(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['alert(1)'], 'evil.js', { type: 'text/javascript' }));
      return dt;
    });
    await page.getByTestId('new-page-dialog').dispatchEvent('drop', { dataTransfer: drop });
    await page.getByText('템플릿 파일(.sgx)만 가져올 수 있습니다: evil.js').first().waitFor();
    await page.getByRole('button', { name: '추가', exact: true }).click();
    await expect.poll(() => page.getByTestId('active-page').textContent()).toBe('상태 보드');
    await save(page);
    const saved = savedPages('multi_proj');
    const folder = saved.find((p) => p.name === '기계실')!;
    expect(saved.filter((p) => p.parentId === folder.id).map((p) => [p.name, p.components[0]?.type])).toEqual([
      ['통합 관제', '_native_cyber'],
      ['상태 보드', '_native_matrix'],
    ]);
    expect(saved.some((p) => p.name.includes('evil'))).toBe(false);
    // A template file dropped on the dialog becomes a page.
    await openDialog(page);
    const tpl = await page.evaluateHandle((text) => {
      const dt = new DataTransfer();
      dt.items.add(new File([text], '배수.sgx'));
      return dt;
    }, JSON.stringify({ name: '배수', components: [{ id: 'a', type: 'Pump', x: 10, y: 10 }] }));
    await page.getByTestId('new-page-dialog').dispatchEvent('drop', { dataTransfer: tpl });
    await expect.poll(() => page.getByTestId('active-page').textContent()).toBe('배수');
    await page.close();
  });

  it('shows the dialog in both themes', async () => {
    for (const theme of ['dark', 'light'] as const) {
      const page = await open('shot_proj', theme);
      await openDialog(page);
      await page.locator('.catalogue-tabs button', { hasText: '메인화면' }).click();
      await page.locator('.gallery-card[data-entry-id="_native_cyber"] .gallery-caption > span').click();
      await page.screenshot({ path: join(artefactDir(), `page-create-${theme}.png`) });
      await page.close();
    }
  });
});

describe('the template gallery', () => {
  it('makes pages from three shipped templates that are saved and reopened identical', async () => {
    const chosen: Array<[string, string, string]> = [
      ['기계설비', 'mechanic-page/공조기.sgx', '공조기 1층'],
      ['전력제어', 'electric-page/22.9kV 수변전설비.sgx', '수변전'],
      ['조명제어', 'lighting-page/스마트_조명제어.sgx', '조명'],
    ];
    const page = await open('gallery_proj', 'dark', SHIPPED_TEMPLATES);
    for (const [tab, file, name] of chosen) {
      await openDialog(page);
      await page.locator('.catalogue-tabs button', { hasText: tab }).click();
      await page.locator(`.gallery-card[data-entry-id="dyn_${file.split('/')[1]}"] .gallery-caption > span`).click();
      if (tab === '기계설비') {
        expect(await page.locator('.gallery-card').count()).toBe(32);
        await page.screenshot({ path: join(artefactDir(), 'template-gallery-dark.png') });
      }
      await dialog(page).locator('input[name=name]').fill(name);
      await page.getByRole('button', { name: '추가', exact: true }).click();
      // The header shows the page's title component; the page list names the page.
      await expect.poll(() => page.locator('.page-list button.active').textContent()).toBe(name);
    }
    await save(page);
    const before = readFileSync(join(projectDir('gallery_proj'), 'pages.spg'), 'utf8');
    for (const [, file, name] of chosen) {
      const tpl = JSON.parse(readFileSync(join(SHIPPED_TEMPLATES, file), 'utf8')) as { components: unknown[] };
      const p = savedPages('gallery_proj').find((x) => x.name === name)!;
      // The template's components exactly; its own canvas settings stay behind.
      expect(p.components).toEqual(tpl.components);
      expect(p.canvasSettings).toEqual({ basePrefix: '', prefixOptions: '', fixedPrefix: '' });
    }
    await page.close();
    const again = await open('gallery_proj', 'light', SHIPPED_TEMPLATES);
    for (const [, , name] of chosen) {
      await again.getByTestId('page-list').getByRole('button', { name, exact: true }).click();
      await expect.poll(() => again.locator('.page-list button.active').textContent()).toBe(name);
    }
    await again.locator('.page-area').screenshot({ path: join(artefactDir(), 'template-page-light.png') });
    await save(again);
    expect(readFileSync(join(projectDir('gallery_proj'), 'pages.spg'), 'utf8')).toBe(before);
    await openDialog(again);
    await again.locator('.catalogue-tabs button', { hasText: '기계설비' }).click();
    await again.screenshot({ path: join(artefactDir(), 'template-gallery-light.png') });
    await again.close();
  });
});

describe('legacy tag ids', () => {
  it('moves a page bound to tag_<digits> onto the port tags and its bindings resolve', async () => {
    // Signing in with the project switches the server to its database: the tags go there.
    await (await open('legacy_proj')).close();
    const tags = [
      { id: 'tag_1', name: 'AHU Fan', type: 'BO', address: '1' },
      { id: 'tag_2', name: 'Supply Temp', type: 'AI', address: '2' },
      { id: 'tag_COM1_11', name: 'AHU Fan', type: 'BO', address: '11' },
      { id: 'tag_COM1_12', name: 'Supply Temp', type: 'AI', address: '40012' },
    ];
    expect(await service.post('/api/tags', { tags })).toMatchObject({ status: 'success' });
    const legacy = [
      { id: 'main', name: '설비', components: [
        { id: 'lamp', type: 'Lamp', x: 100, y: 100, width: 60, height: 60, tags: { sts: 'tag_1' } },
        { id: 'box', type: 'ValueBox', x: 300, y: 100, width: 120, height: 50, tags: { val: 'COM1:tag_2' } },
      ] },
      { id: 'other', name: '미해결', components: [{ id: 'x', type: 'ValueBox', x: 0, y: 0, tags: { val: 'tag_99', sts: 'tag_1' } }] },
    ];
    writeFileSync(join(projectDir('legacy_proj'), 'pages.spg'), JSON.stringify(legacy));
    const page = await open('legacy_proj');
    await page.getByText('화면/경보 바인딩 2건을 COM 포트 태그로 바꿨습니다', { exact: false }).first().waitFor({ timeout: 20000 });
    await page.getByText("'미해결' 화면은 바꾸지 않았습니다: 찾을 수 없는 태그 tag_99", { exact: false }).first().waitFor();
    await save(page);
    const saved = savedPages('legacy_proj');
    expect(saved[0].components.map((c) => c.tags)).toEqual([{ sts: 'tag_COM1_11' }, { val: 'COM1:tag_COM1_12' }]);
    expect(saved[1].components[0].tags).toEqual({ val: 'tag_99', sts: 'tag_1' });
    // Every rewritten binding names a tag the server holds.
    const all = (await service.get('/api/tags?all=true')) as Record<string, Record<string, unknown>>;
    const ids = new Set(Object.values(all).flatMap((g) => (g && typeof g === 'object' ? Object.keys(g) : [])));
    await waitFor('the server tag list', async () => ids.has('tag_COM1_11') && ids.has('tag_COM1_12'), 5000);
    await page.close();
  });
});
