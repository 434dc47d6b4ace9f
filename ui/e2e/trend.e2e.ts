// The trend view and its report table against a real server whose collection
// engine stores the history: two tags' values change while two history
// models collect them every second; the chart of the last hour holds exactly
// the history route's rows; a drag zooms every pane; pens move between
// panes; the chart CSV and the report's CSV and XLSX read back equal to the
// rows; the PDF report, turned into a picture, carries its Korean captions.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Download, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser, waitFor } from './harness';
import { openDesktop, type HostLog } from './desktopHost';

let service: Service;
let browser: Browser;
const PROJECT = 'trend_proj';
type Row = { time: string } & Record<string, number | null>;
let rows: Row[] = [];

const models = (dir: string) => [
  { id: 'coll_1', name: '공급온도 모델', method: 'INTERVAL', interval: '1', tags: ['VA:T1'], unit: '℃', savePath: join(dir, 'm1'), saveMethod: '오래된 파일 삭제', retentionDays: 30, retentionMB: 1000 },
  { id: 'coll_2', name: '습도 모델', method: 'INTERVAL', interval: '1', tags: ['VA:H1'], unit: '%', savePath: join(dir, 'm2'), saveMethod: '오래된 파일 삭제', retentionDays: 30, retentionMB: 1000 },
];

const two = (n: number) => String(n).padStart(2, '0');
const local = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;

async function history(): Promise<Row[]> {
  const now = Date.now();
  const q = new URLSearchParams({ tag_ids: 'T1,H1', start: local(new Date(now - 3600_000)), end: local(new Date(now + 60_000)), limit: '1000' });
  const r = (await service.get(`/api/tag-history?${q}`)) as { data: Row[] };
  return r.data;
}

beforeAll(async () => {
  service = new Service();
  await service.start();
  const projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify([{ id: 'page_t', name: '트렌드', components: [] }]));
  const m = models(join(service.root, 'history'));
  writeFileSync(join(projectDir, 'history.shs'), JSON.stringify(m));
  expect(await service.post('/api/configure-project', { path: projectDir })).toMatchObject({ status: 'success' });
  const tags = [
    { id: 'T1', name: '공급 온도', type: 'VA', unit: '℃', rangeMin: '0', rangeMax: '100' },
    { id: 'H1', name: '습도', type: 'VA', unit: '%' },
  ];
  expect(await service.post('/api/tags', { tags })).toMatchObject({ status: 'success' });
  // Values that change every 300 ms while the engine collects once a second;
  // T1 holds an outlier (beyond 20 % outside 0..100, which the chart drops)
  // for longer than one collection period, so a collection always sees it.
  let i = 0;
  const feed = setInterval(() => {
    i++;
    const t1 = i >= 12 && i <= 16 ? 500 : 20 + (i % 17);
    void service.ingest([
      { key: 'T1', type: 'VA', value: String(t1) },
      { key: 'H1', type: 'VA', value: String(40 + ((i * 7) % 23) / 2) },
    ]);
  }, 300);
  expect(await service.post('/api/configs', { historyModels: m })).toMatchObject({ status: 'success' });
  await waitFor('twelve collected rows of both tags', async () => (await history()).filter((r) => r.T1 !== undefined && r.H1 !== undefined).length >= 12, 40000);
  // The engine stops; what it stored is the fixed history the test compares with.
  expect(await service.post('/api/configs', { historyModels: [] })).toMatchObject({ status: 'success' });
  clearInterval(feed);
  await new Promise((r) => setTimeout(r, 2500));
  rows = await history();
  browser = await launchBrowser();
}, 150000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function openTrend(theme: 'dark' | 'light', log?: HostLog): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme, log });
  await page.getByRole('tab', { name: '트렌드 보기' }).click();
  await page.getByTestId('trend-view').waitFor();
  return page;
}

const saved = async (d: Download) => readFileSync((await d.path())!, 'utf8');
const download = async (page: Page, click: () => Promise<void>) => (await Promise.all([page.waitForEvent('download'), click()]))[0];

describe('trend view', () => {
  it('charts two collected tags over the last hour as the history route stores them, zooms and moves pens between panes', async () => {
    expect(rows.length).toBeGreaterThanOrEqual(12);
    const page = await openTrend('dark');
    await page.getByRole('button', { name: '모델 선택' }).click();
    const picker = page.getByTestId('model-picker');
    await expect.poll(() => picker.textContent()).toContain('총 2개 모델');
    await picker.getByRole('button', { name: '전체 선택' }).click();
    await picker.getByRole('button', { name: '추가 (2개)' }).click();
    const chart = page.getByTestId('trend-chart').first();
    await expect.poll(() => chart.getAttribute('data-points')).toBe(String(rows.length));
    expect(await page.getByTestId('trend-status').textContent()).toContain(`${rows.length}건`);
    expect(await chart.getAttribute('data-pens')).toBe('T1,H1');

    // The chart CSV: the history's rows in order, the outlier as a gap.
    const csv = await saved(await download(page, () => page.getByRole('button', { name: 'CSV 다운로드' }).click()));
    expect(csv.charCodeAt(0)).toBe(0xfeff);
    const lines = csv.slice(1).trimEnd().split('\r\n');
    expect(lines[0]).toBe('시간,공급 온도 (℃),습도 (%)');
    const cell = (v: number | null | undefined, drop = false) => (v === null || v === undefined || drop ? '' : String(v));
    expect(lines.slice(1)).toEqual(rows.map((r) => `${r.time.slice(11, 16)},${cell(r.T1, r.T1 === 500)},${cell(r.H1)}`));
    expect(rows.some((r) => r.T1 === 500)).toBe(true);
    const tMax = Math.max(...rows.map((r) => (r.T1 === 500 ? -Infinity : (r.T1 ?? -Infinity))));
    expect(await page.getByTestId('stats-T1').textContent()).toContain(`최대 ${tMax}`);
    await page.screenshot({ path: join(artefactDir(), 'trend-dark.png') });

    // A drag over the middle of the chart zooms to that stretch.
    const over = chart.locator('.u-over');
    const box = (await over.boundingBox())!;
    const xMin0 = Number(await chart.getAttribute('data-x-min'));
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.7, box.y + box.height / 2, { steps: 8 });
    await page.mouse.up();
    await expect.poll(async () => Number(await chart.getAttribute('data-points'))).toBeLessThan(rows.length);
    expect(Number(await chart.getAttribute('data-x-min'))).toBeGreaterThan(xMin0);
    await page.screenshot({ path: join(artefactDir(), 'trend-zoom-dark.png') });
    await page.getByRole('button', { name: '확대 해제' }).click();
    await expect.poll(() => chart.getAttribute('data-points')).toBe(String(rows.length));

    // Two panes, humidity moved to the second.
    await page.getByTestId('trend-panes').selectOption('2');
    await page.getByLabel('pane-of-H1').selectOption({ index: 1 });
    const charts = page.getByTestId('trend-chart');
    await expect.poll(() => charts.evaluateAll((cs) => cs.map((c) => c.getAttribute('data-pens')))).toEqual(['T1', 'H1']);
    await expect.poll(() => charts.nth(1).getAttribute('data-points')).toBe(String(rows.length));
    await page.screenshot({ path: join(artefactDir(), 'trend-panes-dark.png') });

    // A custom range is checked before it is asked; "오늘" asks midnight to the day's last second.
    await page.locator('[data-range="custom"]').click();
    await page.getByRole('button', { name: '조회', exact: true }).click();
    expect(await page.getByRole('alert').textContent()).toBe('시작일과 종료일을 모두 선택해주세요.');
    const asked: string[] = [];
    page.on('request', (r) => r.url().includes('/api/tag-history') && asked.push(r.url()));
    await page.getByRole('button', { name: '오늘', exact: true }).click();
    await expect.poll(() => asked.length).toBeGreaterThan(0);
    const q = new URL(asked[asked.length - 1]).searchParams;
    const today = local(new Date()).slice(0, 10);
    expect([q.get('start'), q.get('end'), q.get('limit')]).toEqual([`${today}T00:00:00`, `${today}T23:59:59`, '200000']);
    await expect.poll(() => charts.nth(0).getAttribute('data-points')).toBe(String(rows.filter((r) => r.time.startsWith(today)).length));
    await page.close();
  });

  it('the demo is marked as demo in the chart, the pen list and its CSV; the settings reach the desktop user setting', async () => {
    const log: HostLog = { calls: [] };
    const page = await openTrend('light', log);
    expect(log.calls.some((c) => c.cmd === 'get_user_settings' && c.args.key === 'trend_map_settings')).toBe(true);
    await page.locator('[data-range="1d"]').click();
    const lastSaved = () =>
      log.calls
        .filter((c) => c.cmd === 'save_user_settings' && c.args.key === 'trend_map_settings')
        .map((c) => JSON.parse(String(c.args.value)) as { timeRange: string; viewMode: string; trendPens: unknown[] })
        .pop();
    await expect.poll(() => lastSaved()?.timeRange, { timeout: 5000 }).toBe('1d');
    expect(lastSaved()?.viewMode).toBe('1');
    await page.locator('[data-range="1h"]').click();
    await page.getByRole('button', { name: '샘플 데모 보기' }).click();
    await expect.poll(() => page.getByTestId('trend-demo').textContent()).toContain('샘플 데모 모드');
    expect(await page.getByTestId('trend-panel').textContent()).toContain('[데모]온도');
    const csv = await saved(await download(page, () => page.getByRole('button', { name: 'CSV 다운로드' }).click()));
    expect(csv.slice(1).split('\r\n')[0]).toBe('시간,[데모] 온도 (℃),[데모] 압력 (MPa),[데모] 유량 (m³/h)');
    expect(csv.slice(1).trimEnd().split('\r\n').length).toBe(61);
    await page.screenshot({ path: join(artefactDir(), 'trend-demo-light.png') });
    await page.getByRole('button', { name: '데모 종료' }).click();
    expect(await page.getByTestId('trend-demo').count()).toBe(0);
    await page.close();
  });

  it('the report table lists the stored rows in local time and exports CSV, XLSX and a PDF with Korean captions', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const page = await openTrend(theme);
      await page.getByRole('tab', { name: '표 데이터 (출력일보)' }).click();
      const side = page.getByTestId('report-side');
      await side.getByRole('button', { name: '모델 선택' }).click();
      const picker = page.getByTestId('model-picker');
      await picker.getByRole('button', { name: '전체 선택' }).click();
      await picker.getByRole('button', { name: '추가 (2개)' }).click();
      await page.getByRole('button', { name: '조회', exact: true }).click();
      await expect.poll(() => side.locator('tbody tr').count()).toBe(rows.length);
      // Times as stored: the first row is the history's first time text.
      expect(await side.locator('tbody tr').first().locator('td').first().textContent()).toBe(rows[0].time);
      await page.screenshot({ path: join(artefactDir(), `trend-report-${theme}.png`) });
      if (theme === 'dark') {
        await page.close();
        continue;
      }
      const base = (name: string) => expect(name).toMatch(/^Report_공급온도 모델, 습도 모델_\d{8}_\d{4}_\d{8}_\d{4}\.(csv|xlsx|pdf)$/);
      const csvFile = await download(page, () => side.getByRole('button', { name: 'CSV', exact: true }).click());
      base(csvFile.suggestedFilename());
      const csv = (await saved(csvFile)).slice(1).trimEnd().split('\r\n');
      expect(csv[0]).toBe('Time,공급 온도 (℃),습도 (%)');
      expect(csv.slice(1)).toEqual(rows.map((r) => `${r.time},${r.T1 ?? ''},${r.H1 ?? ''}`));

      const xlsxFile = await download(page, () => side.getByRole('button', { name: 'XLSX' }).click());
      base(xlsxFile.suggestedFilename());
      const { default: ExcelJS } = await import('exceljs');
      const wb = new ExcelJS.Workbook();
      await wb.xlsx.readFile((await xlsxFile.path())!);
      const ws = wb.getWorksheet('Report')!;
      const sheet: unknown[][] = [];
      ws.eachRow((r) => sheet.push([1, 2, 3].map((c) => r.getCell(c).value ?? null)));
      expect(sheet[0]).toEqual(['Time', '공급 온도 (℃)', '습도 (%)']);
      expect(sheet.slice(1)).toEqual(rows.map((r) => [r.time, r.T1 ?? null, r.H1 ?? null]));

      const pdfFile = await download(page, () => side.getByRole('button', { name: 'PDF' }).click());
      base(pdfFile.suggestedFilename());
      const pdfPath = join(artefactDir(), 'trend-report.pdf');
      writeFileSync(pdfPath, readFileSync((await pdfFile.path())!));
      const text = execFileSync('pdftotext', ['-layout', pdfPath, '-'], { encoding: 'utf8' });
      expect(text).toContain('Operation Report - 공급온도 모델, 습도 모델');
      expect(text).toContain('공급 온도 (℃)');
      expect(text).toMatch(/Date Range: \d{4}-\d{2}-\d{2} \d{2}:\d{2} ~ \d{4}-\d{2}-\d{2} \d{2}:\d{2}/);
      expect(text).toContain(rows[0].time);
      execFileSync('pdftoppm', ['-png', '-r', '80', '-singlefile', pdfPath, join(artefactDir(), 'trend-report-pdf')]);
      await page.close();
    }
  });
});
