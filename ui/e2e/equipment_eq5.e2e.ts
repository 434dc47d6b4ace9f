// The component settings dialog, the palette's favourites and the image
// types against a real server: a tank's mode and a sensor's value display
// edited in the dialog (a refused save keeping the draft, undo and redo),
// saved and reopened identical; favourites kept across a reload; an image
// whose SVG carries a script drawn without running it, and opened enlarged;
// screenshots of the editor and the monitoring page in both themes; a page
// title renaming its page as one undoable change.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Service, artefactDir, launchBrowser } from './harness';
import { installDesktopHost } from './desktopHost';
import { clickCanvas } from './canvasProbe';

let service: Service;
let browser: Browser;
let projectDir: string;
const PROJECT = 'eq5_proj';
const PAGE = '설정 시험';

// Runs only if the SVG's script is ever executed.
const HOSTILE_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><script>window.__eq5hit = 1; document.title = "hit";</script>' +
  '<rect width="100" height="100" rx="12" fill="#0ea5e9" onload="window.__eq5hit = 2"/><circle cx="50" cy="50" r="28" fill="#f8fafc"/><text x="50" y="56" text-anchor="middle" font-size="18">P-1</text></svg>';
const svgUrl = (s: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(s)}`;

const COMPONENTS = [
  { id: 'tank', type: 'WaterTank', x: 80, y: 80, width: 160, height: 200, label: '저수조1', showLabel: true, tags: { val: 'TANK_A' }, tankMode: 'single' },
  { id: 'sensor', type: 'Sensor', x: 320, y: 60, width: 60, height: 80, label: '온도센서1', showLabel: true, tags: { val: 'TEMP1' } },
  { id: 'img', type: 'Image', x: 460, y: 80, width: 120, height: 120, label: '그래픽', showLabel: false, tags: {}, src: svgUrl(HOSTILE_SVG), style: { enableZoomOnClick: true } },
  { id: 'title', type: 'PageTitle', x: 700, y: 40, width: 300, height: 40, label: 'PageTitle', tags: {}, text: PAGE },
  { id: 'pump', type: 'CentrifugalPump', x: 460, y: 260, width: 90, height: 70, label: 'P1', showLabel: true, tags: { sts: 'PUMP1' } },
  {
    id: 'cpipe',
    type: 'ConnectedPipe',
    x: 240,
    y: 180,
    width: 220,
    height: 120,
    tags: {},
    startComponentId: 'tank',
    startPort: 'right',
    endComponentId: 'pump',
    endPort: 'left',
    waypoints: [{ x: 0, y: 0 }, { x: 300, y: 180 }, { x: 0, y: 0 }],
    style: { strokeColor: '#38bdf8', strokeWidth: 8, lineType: 'solid' },
  },
];

beforeAll(async () => {
  service = new Service();
  await service.start();
  projectDir = join(service.home, 'Documents', 'Ombrel', 'projects', PROJECT);
  mkdirSync(projectDir, { recursive: true });
  writeFileSync(join(projectDir, 'pages.spg'), JSON.stringify([{ id: 'page_eq5', name: PAGE, components: COMPONENTS }]));
  browser = await launchBrowser();
  await (await desktopPage()).close();
  const tags = [
    { key: 'TANK_A', name: 'TANK_A', type: 'AI', value: '0' },
    { key: 'TANK_B', name: 'TANK_B', type: 'AI', value: '0' },
    { key: 'TEMP1', name: 'TEMP1', type: 'AI', value: '0' },
    { key: 'PUMP1', name: 'PUMP1', type: 'DI', value: '0' },
  ];
  expect(await service.post('/api/tags', { tags })).toMatchObject({ status: 'success' });
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function signIn(page: Page): Promise<void> {
  // A reload may find the session still signed in.
  await page.locator('select[name=project], [data-testid=page-list][data-loaded=true]').first().waitFor();
  if (await page.locator('[data-testid=page-list][data-loaded=true]').isVisible()) return;
  await page.locator('select[name=project]').selectOption({ label: PROJECT });
  await page.locator('input[name=password]').fill('mirt');
  await page.getByRole('button', { name: '로그인' }).click();
  await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
}

async function desktopPage(theme?: 'light' | 'dark'): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  if (theme) await page.addInitScript((t) => localStorage.setItem('scada_theme', t), theme);
  await installDesktopHost(page, service.core, join(service.home, 'Documents', 'Ombrel', 'projects'));
  await page.goto(`${service.webUrl}/index.html`);
  await signIn(page);
  return page;
}


async function openSettings(page: Page, id: string): Promise<ReturnType<Page['locator']>> {
  const c = COMPONENTS.find((x) => x.id === id)!;
  await clickCanvas(page, c.x + c.width / 2, c.y + c.height / 2);
  const form = page.locator(`[data-testid=component-settings][data-type=${c.type}]`);
  await form.waitFor({ timeout: 5000 });
  return form;
}

const saved = () => JSON.parse(readFileSync(join(projectDir, 'pages.spg'), 'utf8')) as Array<{ name: string; components: Array<Record<string, unknown>> }>;
const savedComp = (id: string) => saved()[0].components.find((c) => c.id === id)!;

async function saveProject(page: Page): Promise<void> {
  await page.locator('.editor-toolbar').getByRole('button', { name: '저장' }).click();
  await page.getByText('프로젝트가 저장되었습니다.').first().waitFor();
}

/** What the dialog shows in every field of each tab, by tab. */
async function dialogFields(form: ReturnType<Page['locator']>): Promise<Record<string, Record<string, string>>> {
  const out: Record<string, Record<string, string>> = {};
  for (const tab of await form.locator('[role=tab]').evaluateAll((els) => els.map((e) => e.getAttribute('data-tab') ?? ''))) {
    await form.locator(`[role=tab][data-tab=${tab}]`).click();
    out[tab] = await form.locator('input:not([type=file]):not([type=color]), select').evaluateAll((els) =>
      Object.fromEntries(els.map((e) => [(e as HTMLInputElement).name, (e as HTMLInputElement).type === 'checkbox' ? String((e as HTMLInputElement).checked) : (e as HTMLInputElement).value])),
    );
  }
  return out;
}

describe('component settings, palette favourites and images', () => {
  it("edits a tank's mode and a sensor's value display, keeps a refused draft, undoes, and reopens identical", async () => {
    const page = await desktopPage('dark');
    let form = await openSettings(page, 'tank');
    expect(await form.locator('[role=tab]').evaluateAll((els) => els.map((e) => e.getAttribute('data-tab')))).toEqual(['tag', 'behaviour', 'style']);
    await form.locator('[role=tab][data-tab=behaviour]').click();
    await form.locator('select[name=tankMode]').selectOption('dual');
    await form.locator('[role=tab][data-tab=tag]').click();
    // The second basin's tag is offered once the tank is dual.
    await form.locator('input[name=tag-val2]').fill('TANK_B');
    await form.locator('[role=tab][data-tab=style]').click();
    await form.locator('input[name=levelFontSize]').fill('500');
    await form.getByRole('button', { name: '저장' }).click();
    // Refused: the field says why, the draft stays, nothing reached the page.
    await form.locator('[data-field=levelFontSize] [role=alert]').waitFor();
    expect(await form.locator('input[name=levelFontSize]').inputValue()).toBe('500');
    await form.locator('[role=tab][data-tab=behaviour]').click();
    expect(await form.locator('select[name=tankMode]').inputValue()).toBe('dual');
    await page.screenshot({ path: join(artefactDir(), 'eq5-settings-refused-dark.png') });
    await form.locator('[role=tab][data-tab=style]').click();
    await form.locator('input[name=levelFontSize]').fill('18');
    await form.locator('input[name=levelFontSize]').press('Enter');
    await expect.poll(() => form.locator('[role=alert]').count()).toBe(0);

    form = await openSettings(page, 'sensor');
    await form.locator('[role=tab][data-tab=tag]').click();
    await form.locator('input[name=useValTag]').check();
    // The tag clipboard: copy the sensor's binding and paste it as the tank's second basin later.
    await form.locator('button[data-copy-tag=val]').click();
    await form.getByRole('button', { name: '저장' }).click();

    // Undo takes the sensor's change back, redo brings it again.
    await page.locator('.editor-toolbar').getByRole('button', { name: '실행 취소' }).click();
    form = await openSettings(page, 'sensor');
    await form.locator('[role=tab][data-tab=tag]').click();
    expect(await form.locator('input[name=useValTag]').isChecked()).toBe(false);
    await page.locator('.editor-toolbar').getByRole('button', { name: '다시 실행' }).click();
    form = await openSettings(page, 'sensor');
    await form.locator('[role=tab][data-tab=tag]').click();
    expect(await form.locator('input[name=useValTag]').isChecked()).toBe(true);
    await page.screenshot({ path: join(artefactDir(), 'eq5-settings-sensor-dark.png') });

    // The copied binding pastes into another component's field; Escape closes without keeping it.
    form = await openSettings(page, 'pump');
    await form.locator('[role=tab][data-tab=tag]').click();
    await form.locator('button[data-paste-tag=sts]').click();
    expect(await form.locator('input[name=tag-sts]').inputValue()).toBe('TEMP1');
    await form.locator('input[name=tag-sts]').press('Escape');
    await expect.poll(() => page.getByTestId('component-settings').count()).toBe(0);
    form = await openSettings(page, 'pump');
    await form.locator('[role=tab][data-tab=tag]').click();
    expect(await form.locator('input[name=tag-sts]').inputValue()).toBe('PUMP1');

    await saveProject(page);
    expect(savedComp('tank')).toMatchObject({ tankMode: 'dual', levelFontSize: 18, tags: { val: 'TANK_A', val2: 'TANK_B' } });
    expect(savedComp('sensor')).toMatchObject({ useValTag: true, tags: { val: 'TEMP1' } });
    const first = readFileSync(join(projectDir, 'pages.spg'), 'utf8');
    const shown = { tank: await dialogFields(await openSettings(page, 'tank')), sensor: await dialogFields(await openSettings(page, 'sensor')) };
    expect(shown.tank.behaviour.tankMode).toBe('dual');
    await page.close();

    const again = await desktopPage('light');
    expect({ tank: await dialogFields(await openSettings(again, 'tank')), sensor: await dialogFields(await openSettings(again, 'sensor')) }).toEqual(shown);
    // The clipboard is per window: a new window has nothing to paste.
    form = await openSettings(again, 'tank');
    await form.locator('[role=tab][data-tab=tag]').click();
    expect(await form.locator('button[data-paste-tag=val2]').isDisabled()).toBe(true);
    await again.screenshot({ path: join(artefactDir(), 'eq5-settings-tank-light.png') });
    await saveProject(again);
    expect(readFileSync(join(projectDir, 'pages.spg'), 'utf8')).toBe(first);
    await again.close();
  });

  it('keeps the favourites across a reload', async () => {
    const page = await desktopPage();
    const favourites = async () => {
      await page.locator('[data-testid=palette] [data-tab=favorites]').click();
      await page.locator('[data-list=recent]').waitFor();
    };
    const list = (name: string) => page.locator(`[data-list=${name}] .palette-items button`).evaluateAll((els) => els.map((e) => e.getAttribute('data-type')));
    await favourites();
    expect(await list('recent')).toEqual([]);
    await page.locator('[data-testid=palette] [data-tab=system]').click();
    await page.locator('.palette-groups button[data-group="램프"]').click();
    for (const [type, x] of [['LampDome', 700], ['LampLED', 780], ['LampDome', 860]] as const) {
      await page.locator(`.palette-items button[data-type="${type}"]`).click();
      await clickCanvas(page, x, 500);
    }
    await page.reload();
    await signIn(page);
    await favourites();
    expect(await list('recent')).toEqual(['LampDome', 'LampLED']);
    expect(await list('frequent')).toEqual(['LampDome', 'LampLED']);
    await page.locator('[data-testid=palette]').screenshot({ path: join(artefactDir(), 'eq5-palette-favorites-dark.png') });
    await page.evaluate(() => localStorage.setItem('scada_theme', 'light'));
    await page.reload();
    await signIn(page);
    await favourites();
    expect(await list('recent')).toEqual(['LampDome', 'LampLED']);
    await page.locator('[data-testid=palette]').screenshot({ path: join(artefactDir(), 'eq5-palette-favorites-light.png') });
    await page.close();
  });

  for (const theme of ['dark', 'light'] as const)
    it(`draws the hostile image without running its script, and opens it enlarged (${theme})`, async () => {
      expect(await service.ingest([{ key: 'TANK_A', type: 'AI', value: '62.5' }, { key: 'TANK_B', type: 'AI', value: '30' }, { key: 'TEMP1', type: 'AI', value: '23.4' }, { key: 'PUMP1', type: 'DI', value: '1' }])).toMatchObject({ status: 'success' });
      const page = await desktopPage(theme);
      await page.getByRole('button', { name: '감시 모드' }).click();
      await page.locator('.app.monitor').waitFor();
      // The picture is drawn (a loaded Konva image in the component), the script never ran.
      await expect
        .poll(() =>
          page.evaluate(() => {
            type N = { id(): string; getClassName(): string; getAttr(k: string): unknown; find(f: (n: N) => boolean): N[] };
            const K = (window as unknown as { Konva: { stages: Array<{ find(sel: string): N[] }> } }).Konva;
            const node = K.stages[K.stages.length - 1].find('.component').find((n) => n.id() === 'img');
            const img = node?.find((x) => x.getClassName() === 'Image')[0]?.getAttr('image') as HTMLImageElement | undefined;
            return img ? img.complete && img.naturalWidth > 0 : false;
          }),
        )
        .toBe(true);
      expect(await page.evaluate(() => [(window as unknown as { __eq5hit?: number }).__eq5hit ?? 0, document.title === 'hit'])).toEqual([0, false]);
      await page.waitForTimeout(800);
      await page.getByTestId('page-canvas').screenshot({ path: join(artefactDir(), `eq5-monitor-${theme}.png`) });
      const c = COMPONENTS.find((x) => x.id === 'img')!;
      await clickCanvas(page, c.x + c.width / 2, c.y + c.height / 2);
      const zoom = page.getByTestId('image-zoom');
      await zoom.waitFor();
      expect(decodeURIComponent((await zoom.getAttribute('src')) ?? '')).not.toMatch(/script|onload/i);
      await page.waitForTimeout(300);
      expect(await page.evaluate(() => (window as unknown as { __eq5hit?: number }).__eq5hit ?? 0)).toBe(0);
      await page.screenshot({ path: join(artefactDir(), `eq5-image-zoom-${theme}.png`) });
      await page.close();
    });

  it('renames the page with its page title, as one undoable change', async () => {
    const page = await desktopPage();
    const form = await openSettings(page, 'title');
    await form.locator('input[name=text]').fill('급수 계통');
    await form.locator('input[name=text]').press('Enter');
    await page.getByTestId('page-list').getByRole('button', { name: '급수 계통', exact: true }).waitFor();
    await page.locator('.editor-toolbar').getByRole('button', { name: '실행 취소' }).click();
    await page.getByTestId('page-list').getByRole('button', { name: PAGE, exact: true }).waitFor();
    await page.locator('.editor-toolbar').getByRole('button', { name: '다시 실행' }).click();
    await page.getByTestId('page-list').getByRole('button', { name: '급수 계통', exact: true }).waitFor();
    await saveProject(page);
    expect(saved()[0].name).toBe('급수 계통');
    expect(savedComp('title').text).toBe('급수 계통');
    await page.close();
  });
});
