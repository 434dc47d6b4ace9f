// The AI studio against a real server: a site folder with an IO list (an
// older version beside it) and a control drawing is analysed into draft
// tags; the engineer adds the selected ones and the server lists them; the
// draft workbook and the review report are saved, the report's document
// texts escaped; both themes photographed.
import ExcelJS from 'exceljs';
import { mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';
import { openDesktop, type HostLog } from './desktopHost';
import { dxfText, scheduleDrawing } from '../src/views/aistudio/dxfFixture';

let service: Service;
let browser: Browser;
const PROJECT = 'studio_proj';
const NASTY = '<img src=x onerror="alert(1)"> 배기팬';
let siteDir: string;

async function ioList(path: string, rows: (string | number)[][]) {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('IO');
  rows.forEach((r) => ws.addRow(r));
  await wb.xlsx.writeFile(path);
}

beforeAll(async () => {
  service = new Service();
  await service.start();
  const projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify([{ id: 'page_1', name: '현장', components: [] }]));
  expect(await service.post('/api/configure-project', { path: projectDir })).toMatchObject({ status: 'success' });
  // A tag of the project that the draft would repeat: it cannot be chosen.
  expect(await service.post('/api/tags', { tags: [{ id: 'tag_COM1_2_30001', name: '기존 급기온도', type: 'AI', address: '2:30001', comm_port: 'COM1' }] })).toMatchObject({ status: 'success' });

  siteDir = join(service.root, '한빛타워');
  mkdirSync(join(siteDir, '도면'), { recursive: true });
  const header = ['No', 'Point Name', 'IO Type', 'Modbus Address', 'Slave ID'];
  await ioList(join(siteDir, 'IO_LIST_rev1.xlsx'), [header, [1, '옛 점', 'AI', '30009', 2]]);
  utimesSync(join(siteDir, 'IO_LIST_rev1.xlsx'), new Date(2020, 0, 1), new Date(2020, 0, 1));
  await ioList(join(siteDir, 'IO_LIST_rev2.xlsx'), [
    header,
    [1, 'AHU-1 급기온도', 'AI', '30001', 2],
    [2, 'AHU-1 기동/정지', 'DO', '00001', 2],
    [3, 'AHU-1 운전상태', 'DI', '10001', 2],
    [4, NASTY, 'AO', '30002', 2],
  ]);
  const { texts, inserts, blocks } = scheduleDrawing([{ name: 'AHU-1', ddc: 'D-01', counts: [1, 0, 1, 1, 3] }]);
  writeFileSync(join(siteDir, '도면', '관제 일람표.dwg'), dxfText({ texts, inserts }, blocks));
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function openStudio(theme: 'dark' | 'light', log: HostLog): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme, log });
  await page.evaluate(() => (location.hash = '#/edit/ai-studio'));
  await page.getByTestId('ai-studio').waitFor();
  return page;
}

const tagIds = async () => {
  const all = (await service.get('/api/tags?all=true')) as Record<string, Record<string, unknown>>;
  return Object.values(all).flatMap((g) => Object.keys(g)).sort();
};

describe('AI studio', () => {
  it('proposes draft tags from a workbook and a drawing, adds the chosen ones, and saves escaped reports', async () => {
    const log: HostLog = { calls: [], folder: siteDir };
    const page = await openStudio('dark', log);
    await page.getByRole('button', { name: '폴더 선택...' }).click();
    await expect.poll(() => page.getByTestId('studio-folder').textContent()).toBe(siteDir);
    expect(await page.getByLabel('현장 이름').inputValue()).toBe('한빛타워');
    await page.getByRole('button', { name: '분석 시작' }).click();
    await expect.poll(() => page.getByTestId('studio-log').textContent(), { timeout: 20000 }).toContain('완료: 태그 초안 4개 (엑셀 IO 리스트(목록형) 기준)');
    const logText = (await page.getByTestId('studio-log').textContent())!;
    expect(logText).toContain('파일 3개 → 최신 판 2개 (엑셀 1, 쓸 도면 1)');
    expect(logText).toContain('도면 관제 일람표.dwg: 일람표 1개');
    expect(log.calls.filter((c) => c.cmd === 'ai_studio_read_file').map((c) => c.args.path)).toEqual([join(siteDir, 'IO_LIST_rev2.xlsx')]);

    // The existing tag cannot be chosen; the one with a warning starts unchosen; the others start chosen.
    const row = (id: string) => page.locator(`[data-draft-id="${id}"]`);
    await row('tag_COM1_2_30001').waitFor();
    expect(await row('tag_COM1_2_30001').getAttribute('data-exists')).toBe('true');
    expect(await row('tag_COM1_2_30001').getByRole('checkbox').isDisabled()).toBe(true);
    expect(await row('tag_COM1_2_30002').getByRole('checkbox').isChecked()).toBe(false);
    expect(await row('tag_COM1_2_30002').textContent()).toContain('AO인데 주소가 input 영역');
    expect(await row('tag_COM1_2_00001').getByRole('checkbox').isChecked()).toBe(true);
    await row('tag_COM1_2_30002').getByRole('checkbox').check();
    await page.screenshot({ path: join(artefactDir(), 'ai-studio-dark.png'), fullPage: true });

    await page.getByRole('button', { name: '선택한 태그 3개 프로젝트에 넣기...' }).click();
    const ask = page.getByRole('dialog', { name: '이대로 넣을까요?' });
    await ask.waitFor();
    expect(await ask.textContent()).toContain('출력 태그(AO, BO) 2개');
    await ask.getByRole('button', { name: '넣기' }).click();
    await expect.poll(tagIds, { timeout: 10000 }).toEqual(['tag_COM1_2_00001', 'tag_COM1_2_10001', 'tag_COM1_2_30001', 'tag_COM1_2_30002']);
    const all = (await service.get('/api/tags?all=true')) as Record<string, Record<string, Record<string, unknown>>>;
    expect(all.AO?.tag_COM1_2_30002).toMatchObject({ name: NASTY, address: '2:30002', comm_port: 'COM1' });
    await expect.poll(() => row('tag_COM1_2_00001').getAttribute('data-exists')).toBe('true');

    await page.getByRole('button', { name: '태그 초안 엑셀·검토 보고서 저장' }).click();
    const saved = join(service.home, 'Documents', 'Ombrel', 'ai_studio', '한빛타워');
    await page.getByRole('button', { name: '저장 폴더 열기' }).waitFor();
    const html = readFileSync(join(saved, '검토_보고서.html'), 'utf8');
    expect(html).toContain('&lt;img src=x onerror=&quot;alert(1)&quot;&gt; 배기팬');
    expect(html).not.toContain('<img');
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.readFile(join(saved, 'Ombrel_태그_초안.xlsx'));
    expect(wb.getWorksheet('Tags')!.getColumn(1).values.slice(1)).toEqual(['태그 ID (Key)', 'tag_COM1_2_30001', 'tag_COM1_2_00001', 'tag_COM1_2_10001', 'tag_COM1_2_30002']);

    // The report as a browser shows it: the document text is text, no element.
    const report = await browser.newPage();
    await report.setContent(html);
    expect(await report.locator('img').count()).toBe(0);
    expect(await report.getByText(NASTY).count()).toBeGreaterThan(0);
    await report.close();
    await page.close();
  }, 120000);

  it('draws the light theme', async () => {
    const page = await openStudio('light', { calls: [], folder: siteDir });
    await page.getByRole('button', { name: '폴더 선택...' }).click();
    await page.getByRole('button', { name: '분석 시작' }).click();
    await expect.poll(() => page.getByTestId('studio-log').textContent(), { timeout: 20000 }).toContain('완료:');
    await page.screenshot({ path: join(artefactDir(), 'ai-studio-light.png'), fullPage: true });
    await page.close();
  }, 60000);
});
