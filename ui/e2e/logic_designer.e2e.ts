// The logic designer against a real server and a real Modbus slave: a sheet
// drawn by hand (two inputs → AND → timer → digital output) is saved, the
// server's logic engine runs it and writes the coil, and the designer shows
// the engine's block outputs live; in the editor's graphic area, in place of
// the page, the same designer draws, undoes and saves, and is there again
// after a reload; each library sheet is placed and saved
// without loss; the keys, the block menu and the wire bar edit the sheet; in
// monitoring it opens read-only with the live values; a sheet with a wiring
// cycle is saved whole with its warning, and a file that is not a logic file
// is refused and changes nothing.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ModbusSlaves, Service, artefactDir, launchBrowser, plantProject, readPoint, slaveLink, waitFor } from './harness';
import { openDesktop, openMenuItem } from './desktopHost';
import { LIBRARY, librarySheet } from '../src/views/logic/library';

let service: Service;
let slaves: ModbusSlaves;
let browser: Browser;
const PROJECT = 'logic_proj';
const PAGE_ID = 'page_logic';
let projectDir = '';

beforeAll(async () => {
  slaves = new ModbusSlaves();
  await slaves.start(1, 100);
  service = new Service();
  await service.start();
  projectDir = await plantProject(service, PROJECT, {
    pages: [{ id: PAGE_ID, name: '로직 시험', components: [] }],
    configs: { tcpConfig: [slaveLink(slaves.ports[0], { port_label: 'PLANT' })] },
    tags: [
      { id: 'TEMP', name: '공급 온도', type: 'AI', address: '40043', data_type: 'Int16', comm_port: 'PLANT' },
      { id: 'HUM', name: '습도', type: 'AI', address: '40044', data_type: 'Int16', comm_port: 'PLANT' },
      { id: 'FAN', name: '팬 기동', type: 'BO', address: '11', data_type: 'Int16', comm_port: 'PLANT' },
    ],
    polled: (v) => Number(v.TEMP) === 42 && Number(v.HUM) === 43 && v.FAN !== undefined,
  });
  browser = await launchBrowser();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  slaves?.stop();
});

type Saved = { nodes: Array<Record<string, unknown> & { id: string; type: string; config?: Record<string, unknown> }>; connections: Array<Record<string, string>> };
const savedSheet = (): Saved | undefined => {
  try {
    return (JSON.parse(readFileSync(join(projectDir, 'wiresheet.sws'), 'utf8')) as Record<string, Saved>)[PAGE_ID];
  } catch {
    return undefined;
  }
};

async function openDesigner(theme: 'dark' | 'light'): Promise<Page> {
  const page = await openDesktop(browser, service, PROJECT, { theme, viewport: { width: 1500, height: 950 } });
  await openMenuItem(page, '도구(T)', 'tools_logic_designer');
  await page.getByTestId('logic-designer').waitFor();
  await page.getByTestId('logic-canvas').locator('canvas').first().waitFor();
  return page;
}

interface Drawn {
  id: string;
  box: { x: number; y: number; width: number; height: number };
  outputs: Record<string, string>;
  below: string;
  warnings: string[];
}

/** The designer's blocks as its stage holds them. */
function blocks(page: Page): Promise<Drawn[]> {
  return page.evaluate(() => {
    type N = { id(): string; getAttr(k: string): unknown };
    const K = (window as unknown as { Konva: { stages: Array<{ find(sel: string): N[] }> } }).Konva;
    return K.stages.flatMap((s) => s.find('.block')).map((n) => ({
      id: n.id(),
      box: n.getAttr('box') as Drawn['box'],
      outputs: (n.getAttr('shownOutputs') ?? {}) as Record<string, string>,
      below: String(n.getAttr('shownBelow') ?? ''),
      warnings: (n.getAttr('warnings') ?? []) as string[],
    }));
  });
}

/** A sheet point on the screen (the view starts at scale 1 with the sheet's origin at the canvas corner). */
async function at(page: Page, x: number, y: number): Promise<{ x: number; y: number }> {
  const r = (await page.getByTestId('logic-canvas').boundingBox())!;
  return { x: r.x + x, y: r.y + y };
}

async function drop(page: Page, type: string, x: number, y: number): Promise<void> {
  await page.locator(`.ws-palette-item[data-type="${type}"]`).dragTo(page.getByTestId('logic-canvas'), { targetPosition: { x, y } });
}

async function wire(page: Page, from: [number, number], to: [number, number]): Promise<void> {
  const a = await at(page, ...from);
  const b = await at(page, ...to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 4 });
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
}

async function settings(page: Page, x: number, y: number, fill: Record<string, string>): Promise<void> {
  const p = await at(page, x, y);
  await page.mouse.dblclick(p.x, p.y);
  const dialog = page.getByTestId('block-settings');
  await dialog.waitFor();
  for (const [name, value] of Object.entries(fill)) await dialog.locator(`input[name="${name}"]`).fill(value);
  await dialog.locator('input').first().press('Enter');
  await dialog.waitFor({ state: 'detached' });
}

const toasts = (page: Page) => page.locator('.toast .toast-message').allTextContents();

describe('logic designer', () => {
  it('draws and saves a sheet that the engine runs against the device, and shows its outputs live', async () => {
    writeFileSync(join(projectDir, 'wiresheet.sws'), '{}');
    const page = await openDesigner('dark');
    // Blocks 160 wide; pin i at y + 40 + 24 i; inputs on the left edge, outputs on the right.
    await drop(page, 'BooleanPoint', 40, 40);
    await drop(page, 'BooleanPoint', 40, 160);
    await drop(page, 'AND', 260, 80);
    await drop(page, 'Timer', 480, 80);
    await drop(page, 'DigitalWritable', 700, 80);
    await expect.poll(async () => (await blocks(page)).map((b) => [b.box.x, b.box.y])).toEqual([[40, 40], [40, 160], [260, 80], [480, 80], [700, 80]]);

    await wire(page, [200, 80], [260, 120]); // A.out → AND.in1
    await wire(page, [260, 144], [200, 200]); // AND.in2 pressed first → B.out
    await wire(page, [420, 120], [480, 120]); // AND.out → Timer.enable
    await wire(page, [640, 120], [700, 120]); // Timer.out → DO.in1
    await wire(page, [420, 120], [640, 120]); // output to output: refused
    await settings(page, 100, 50, { tagId: 'TEMP' });
    await settings(page, 100, 170, { tagId: 'HUM' });
    await settings(page, 560, 90, { 'default-delay': '2' });
    await settings(page, 760, 90, { tagId: 'FAN', label: '팬 기동 출력' });
    await page.getByTestId('logic-designer').getByRole('toolbar').getByRole('button', { name: '저장', exact: true }).click();

    const saved = await waitFor('the saved sheet', async () => (savedSheet()?.connections.length === 4 ? savedSheet() : null), 10000);
    const ids = saved.nodes.map((n) => n.id);
    expect(saved.nodes.map((n) => [n.type, n.config?.tagId ?? null])).toEqual([
      ['BooleanPoint', 'TEMP'],
      ['BooleanPoint', 'HUM'],
      ['AND', null],
      ['Timer', null],
      ['DigitalWritable', 'FAN'],
    ]);
    expect(saved.nodes[3].config).toEqual({ delay: 2 });
    expect(saved.nodes[4].config).toEqual({ in1: 0, tagId: 'FAN' });
    expect(saved.connections.map((c) => `${ids.indexOf(c.fromNode)}.${c.fromPin}→${ids.indexOf(c.toNode)}.${c.toPin}`)).toEqual(['0.out→2.in1', '1.out→2.in2', '2.out→3.enable', '3.out→4.in1']);

    // The engine reads the file, waits out the timer and writes the coil.
    expect(readPoint(slaves.ports[0], 0, 11)).toBe(0);
    await waitFor('the engine writing the coil', async () => readPoint(slaves.ports[0], 0, 11) === 1, 40000);

    // Live values: the engine's outputs on the blocks.
    await page.locator('.ws-live input').check();
    await expect
      .poll(async () => Object.fromEntries((await blocks(page)).map((b) => [ids.indexOf(b.id), b.outputs.out])), { timeout: 15000 })
      .toEqual({ 0: '42', 1: '43', 2: '1', 3: '1', 4: '1' });
    // Live monitoring runs the tag feeds too: the output's tag shows the coil the engine wrote.
    await expect.poll(async () => (await blocks(page)).find((b) => b.id === ids[4])?.below, { timeout: 15000 }).toBe('🏷 팬 기동 = 1');
    await page.screenshot({ path: join(artefactDir(), 'logic-designer-dark.png') });

    // Undo takes back the last change (the output's settings); redo restores it.
    await page.getByTestId('logic-canvas').click({ position: { x: 500, y: 420 } });
    await page.keyboard.press('Control+z');
    await waitFor('the undone settings saved', async () => (savedSheet()?.nodes[4].config?.tagId === undefined ? true : null), 10000);
    await page.keyboard.press('Control+Shift+z');
    await waitFor('the redone settings saved', async () => (savedSheet()?.nodes[4].config?.tagId === 'FAN' ? true : null), 10000);

    // In monitoring the designer opens read-only from the settings menu, with the engine's values and nothing to place.
    await page.getByTestId('logic-designer').getByRole('button', { name: '닫기' }).click();
    await page.evaluate(() => (location.hash = '#/monitor/graphic'));
    await page.locator('.app.monitor').waitFor();
    await openMenuItem(page, '설정 조회(S)', 'tools_logic_designer');
    const viewer = page.getByTestId('logic-designer');
    await expect.poll(() => viewer.getAttribute('data-edit')).toBe('false');
    expect(await viewer.locator('.ws-palette').count()).toBe(0);
    await expect
      .poll(async () => Object.fromEntries((await blocks(page)).map((b) => [ids.indexOf(b.id), b.outputs.out])), { timeout: 15000 })
      .toEqual({ 0: '42', 1: '43', 2: '1', 3: '1', 4: '1' });
    await page.keyboard.press('Delete');
    expect((await blocks(page)).length).toBe(5);
    await page.close();
  }, 150000);

  it('stands in the editor\'s graphic area in place of the page, edits and saves there, and is there again after a reload', async () => {
    for (const theme of ['dark', 'light'] as const) {
      writeFileSync(join(projectDir, 'wiresheet.sws'), '{}');
      const page = await openDesktop(browser, service, PROJECT, { theme, viewport: { width: 1500, height: 950 } });
      const inPlace = page.locator('[data-testid="logic-designer"][data-host="route"]');
      expect(await page.locator('.view-mode [data-mode="page"]').getAttribute('aria-pressed')).toBe('true');
      await page.locator('.view-mode [data-mode="wiresheet"]').click();
      await inPlace.waitFor();
      expect(await page.evaluate(() => location.hash)).toBe('#/edit/graphic?view=wiresheet');
      expect(await page.locator('.ws-window').count()).toBe(0);
      // Coming into the graphic area the live values are off; the page list stays to pick the page.
      expect(await inPlace.locator('.ws-live input').isChecked()).toBe(false);
      await page.getByTestId('page-list').waitFor();
      await page.getByTestId('logic-canvas').locator('canvas').first().waitFor();

      await drop(page, 'BooleanPoint', 40, 40);
      await drop(page, 'NOT', 260, 40);
      await wire(page, [200, 80], [260, 80]); // BooleanPoint.out → NOT.in1
      await page.getByTestId('logic-canvas').click({ position: { x: 600, y: 400 } });
      await page.keyboard.press('Control+s');
      await expect.poll(() => toasts(page)).toContain('로직을 저장했습니다.');
      const drawn = await waitFor('the sheet saved', async () => (savedSheet()?.connections.length === 1 ? savedSheet() : null), 10000);
      expect(drawn.nodes.map((n) => [n.type, n.x, n.y])).toEqual([['BooleanPoint', 40, 40], ['NOT', 260, 40]]);

      // Ctrl+Z takes back the wire, the edit menu's undo the NOT; Ctrl+Shift+Z brings both back.
      await page.keyboard.press('Control+z');
      await waitFor('the wire undone', async () => (savedSheet()?.connections.length === 0 && savedSheet()?.nodes.length === 2 ? true : null), 10000);
      await openMenuItem(page, '편집(E)', 'edit_undo');
      await waitFor('the NOT undone', async () => (savedSheet()?.nodes.length === 1 ? true : null), 10000);
      await page.keyboard.press('Control+Shift+z');
      await page.keyboard.press('Control+Shift+z');
      await waitFor('both redone', async () => (savedSheet()?.connections.length === 1 && savedSheet()?.nodes.length === 2 ? true : null), 10000);
      await page.screenshot({ path: join(artefactDir(), `logic-designer-graphic-area-${theme}.png`) });

      // The tools menu's window is the same designer on the same sheet; while it stands, the keys are its own.
      await openMenuItem(page, '도구(T)', 'tools_logic_designer');
      const floating = page.locator('[data-testid="logic-designer"][data-host="window"]');
      await floating.waitFor();
      await expect.poll(async () => (await blocks(page)).length).toBe(4);
      await page.keyboard.press('Escape');
      await floating.waitFor({ state: 'detached' });
      expect(savedSheet()?.nodes.length).toBe(2);

      // A reload keeps the view mode and shows the saved sheet again.
      await page.reload();
      await page.locator('[data-testid=page-list][data-loaded=true]').waitFor();
      await inPlace.waitFor();
      await expect.poll(async () => (await blocks(page)).map((b) => b.id).sort()).toEqual(drawn.nodes.map((n) => n.id).sort());

      // Back to the page: the editor's canvas, and the route without the view mode.
      await page.locator('.view-mode [data-mode="page"]').click();
      await inPlace.waitFor({ state: 'detached' });
      expect(await page.evaluate(() => location.hash)).toBe('#/edit/graphic');
      expect(await page.locator('.view-mode [data-mode="page"]').getAttribute('aria-pressed')).toBe('true');
      await page.getByTestId('zoom-box').waitFor();
      await page.screenshot({ path: join(artefactDir(), `logic-designer-graphic-area-back-${theme}.png`) });
      await page.close();
    }
  }, 150000);

  it('places each library sheet and saves it without loss', async () => {
    writeFileSync(join(projectDir, 'wiresheet.sws'), '{}');
    const page = await openDesigner('light');
    await page.getByRole('tab', { name: '📚 라이브러리' }).click();
    for (const [i, entry] of LIBRARY.entries()) {
      await page.locator(`[data-library="${entry.id}"]`).click();
      if (i > 0) {
        // A sheet with blocks asks; "취소" overwrites.
        await expect.poll(() => page.getByTestId('ws-question').textContent()).toContain(`"${entry.name}" 로직을 기존 로직에 추가하시겠습니까?`);
        await page.getByRole('dialog', { name: entry.name }).getByRole('button', { name: '취소', exact: true }).click();
      }
      const want = librarySheet(entry, { now: () => 0 });
      const saved = await waitFor(`${entry.id} saved`, async () => {
        const s = savedSheet();
        return s && s.nodes.length === want.nodes.length && s.nodes[0].id === want.nodes[0].id ? s : null;
      }, 10000);
      expect(saved.nodes, entry.id).toEqual(want.nodes);
      expect(saved.connections.map((c) => ({ ...c, id: c.id.replace(/^tmpl_c_\d+_/, 'tmpl_c_0_') })), entry.id).toEqual(want.connections);
      expect((await blocks(page)).every((b) => b.warnings.length === 0), entry.id).toBe(true);
      if (entry.id === 'dhw_tcv_pid') await page.screenshot({ path: join(artefactDir(), 'logic-designer-library-light.png') });
      if (['chiller_staging', 'pump3_initial_alter', 'pump2_initial_alter', 'interlock_start'].includes(entry.id))
        await page.getByTestId('logic-canvas').screenshot({ path: join(artefactDir(), `logic-designer-library-${entry.id}-light.png`) });
    }
    await expect.poll(() => toasts(page)).toContain(`"${LIBRARY[LIBRARY.length - 1].name}" 로직을 불러왔습니다. (블록 ${LIBRARY[LIBRARY.length - 1].nodes.length}개)\n각 블록을 더블클릭하여 태그 ID를 매핑하세요.`);
    await page.close();
  }, 120000);

  it('copies, pastes, deletes, disables and cuts with the keys, the block menu and the wire bar', async () => {
    writeFileSync(join(projectDir, 'wiresheet.sws'), '{}');
    const page = await openDesigner('dark');
    await page.getByRole('tab', { name: '📚 라이브러리' }).click();
    await page.locator('[data-library="interlock_start"]').click();
    await waitFor('the library sheet saved', async () => (savedSheet()?.nodes.length === 7 ? true : null), 10000);
    // "기동명령" lies at (100, 100): select it, copy, paste twice.
    const run = await at(page, 150, 110);
    await page.mouse.click(run.x, run.y);
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Control+v');
    await page.keyboard.press('Control+v');
    const pasted = await waitFor('two pastes saved', async () => (savedSheet()?.nodes.length === 9 ? savedSheet() : null), 10000);
    expect(pasted.nodes.slice(7).map((n) => [n.label, n.x, n.y])).toEqual([['기동명령', 140, 140], ['기동명령', 180, 180]]);
    // The second copy is selected: Delete removes it alone.
    await page.keyboard.press('Delete');
    await waitFor('the delete saved', async () => (savedSheet()?.nodes.length === 8 ? true : null), 10000);

    // The block menu disables "잠금조건1" at (100, 200).
    const lock = await at(page, 150, 210);
    await page.mouse.click(lock.x, lock.y, { button: 'right' });
    await page.getByRole('menuitem', { name: '🔴 비활성화' }).click();
    await waitFor('the disabled block saved', async () => (savedSheet()?.nodes.find((n) => n.id === 'il_lock1')?.config?.disabled === true ? true : null), 10000);

    // A click on a wire selects it; "가위" cuts it. "기동명령".out (260, 140) runs to "운전 허가".false (600, 188), bending at x = 430.
    const onWire = await at(page, 500, 189);
    await page.mouse.click(onWire.x, onWire.y);
    await page.getByTestId('wire-bar').getByRole('button', { name: '가위' }).click();
    await waitFor('the cut saved', async () => (savedSheet()?.connections.length === 5 ? true : null), 10000);
    expect(savedSheet()?.connections.some((c) => c.fromNode === 'il_run' && c.toNode === 'il_ok')).toBe(false);
    await page.close();
  }, 60000);

  it('saves a sheet with a cycle whole, with its warning, and refuses a file that is not a logic file', async () => {
    writeFileSync(join(projectDir, 'wiresheet.sws'), '{}');
    for (const theme of ['light', 'dark'] as const) {
      const page = await openDesigner(theme);
      const dir = join(artefactDir(), 'logic-files');
      mkdirSync(dir, { recursive: true });
      const cyclic = {
        nodes: [
          { id: 'c1', type: 'AND', x: 80, y: 80, label: 'AND 1', config: { in2: 1 } },
          { id: 'c2', type: 'OR', x: 320, y: 80, label: 'OR 2', config: {} },
          { id: 'c3', type: 'NOT', x: 200, y: 240, label: 'NOT 3', config: {} },
          { id: 'c4', type: 'Mystery', x: 520, y: 240, label: '미지', config: {} },
        ],
        connections: [
          { id: 'w1', fromNode: 'c1', fromPin: 'out', toNode: 'c2', toPin: 'in1' },
          { id: 'w2', fromNode: 'c2', fromPin: 'out', toNode: 'c3', toPin: 'in1' },
          { id: 'w3', fromNode: 'c3', fromPin: 'out', toNode: 'c1', toPin: 'in1' },
        ],
      };
      const file = join(dir, 'cycle.slx');
      writeFileSync(file, JSON.stringify(cyclic, null, 2));
      await page.getByTestId('slx-input').setInputFiles(file);
      await page.getByTestId('ws-question').waitFor();
      await page.getByRole('dialog', { name: '가져오기' }).getByRole('button', { name: '취소', exact: true }).click();
      await expect.poll(() => page.getByTestId('ws-warnings').textContent()).toBe('⚠ 경고 4개');
      await expect
        .poll(async () => Object.fromEntries((await blocks(page)).map((b) => [b.id, b.warnings])))
        .toEqual({ c1: ['cycle'], c2: ['cycle'], c3: ['cycle'], c4: ['unknownType'] });
      await page.getByTestId('logic-designer').getByRole('toolbar').getByRole('button', { name: '저장', exact: true }).click();
      await expect.poll(() => toasts(page)).toContain('로직을 저장했습니다. 경고가 있는 블록 4개: ⚠ 표시를 확인하세요.');
      expect(savedSheet()).toEqual(cyclic);

      // Not a logic file, by content: refused with the reason, the sheet unchanged.
      const bad = join(dir, 'picture.slx');
      writeFileSync(bad, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
      await page.getByTestId('slx-input').setInputFiles(bad);
      await expect.poll(async () => (await toasts(page)).some((t) => t.startsWith('로직 파일 파싱 오류'))).toBe(true);
      const wrong = join(dir, 'wrong.slx');
      writeFileSync(wrong, JSON.stringify({ nodes: [{ id: 'x', type: 'AND', x: 0, y: 0, label: 3 }], connections: [] }));
      await page.getByTestId('slx-input').setInputFiles(wrong);
      await expect.poll(async () => (await toasts(page)).some((t) => t.startsWith('잘못된 형식의 로직 파일입니다.') && t.includes('label'))).toBe(true);
      expect((await blocks(page)).map((b) => b.id)).toEqual(['c1', 'c2', 'c3', 'c4']);
      expect(savedSheet()).toEqual(cyclic);
      await page.screenshot({ path: join(artefactDir(), `logic-designer-cycle-${theme}.png`) });
      await page.close();
    }
  }, 120000);
});
