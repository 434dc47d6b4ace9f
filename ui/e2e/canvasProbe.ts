// What a page's canvas holds, read from Konva in the page, and its points on
// the screen: shared by the browser tests that draw on or click the canvas.
import type { Page } from 'playwright-core';

/** The screen point of a point of the page (page units), wherever the canvas is scrolled or zoomed. */
export function canvasPoint(page: Page, x: number, y: number): Promise<{ x: number; y: number }> {
  return page.evaluate(
    ([lx, ly]) => {
      const K = (window as unknown as { Konva: { stages: Array<{ container(): HTMLElement; scaleX(): number }> } }).Konva;
      const st = K.stages[K.stages.length - 1];
      const box = st.container().getBoundingClientRect();
      return { x: box.left + lx * st.scaleX(), y: box.top + ly * st.scaleX() };
    },
    [x, y],
  );
}

/** Clicks the canvas at a point of the page (page units). */
export async function clickCanvas(page: Page, x: number, y: number): Promise<void> {
  const p = await canvasPoint(page, x, y);
  await page.mouse.click(p.x, p.y);
}

export const pageButton = (page: Page, name: string) => page.getByTestId('page-list').getByRole('button', { name, exact: true });

/** Each canvas component's id, type and position as Konva holds them. */
export function canvasNodes(page: Page): Promise<Array<[string, string, number, number]>> {
  return page.evaluate(() => {
    const K = (window as unknown as { Konva: { stages: Array<{ find(sel: string): Array<{ id(): string; x(): number; y(): number; getAttr(k: string): unknown }> }> } }).Konva;
    return K.stages[K.stages.length - 1].find('.component').map((n) => [n.id(), String(n.getAttr('compType')), n.x(), n.y()] as [string, string, number, number]);
  });
}

/** What each component's drawing says it shows: its state and levels, by component id. */
export function drawnStates(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() => {
    type N = { id(): string; getAttr(k: string): unknown; find(f: (n: N) => boolean): N[] };
    const K = (window as unknown as { Konva: { stages: Array<{ find(sel: string): N[] }> } }).Konva;
    const out: Record<string, string> = {};
    for (const n of K.stages[K.stages.length - 1].find('.component')) {
      const d = n.find((x) => x.getAttr('drawnState') !== undefined)[0];
      if (d) out[n.id()] = [d.getAttr('drawnState'), d.getAttr('drawnLevels')].filter((v) => v !== undefined).join(' ');
    }
    return out;
  });
}
