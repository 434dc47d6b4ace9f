// Outside the palette: a pipe that joins two components, drawn along its
// route with the pipes' layered look and flow.
import { componentsOf, type PageComponent } from '../../pages/model';
import { useProjectStore } from '../../project/projectStore';
import { defineComponent } from '../descriptor';
import type { Drawer } from '../types';
import { horizontalRuns, routePoints, withJumps } from './connectedPath';
import { pipeDrawing, pipeFacts } from './pipeDrawing';

/** The components of the page holding `id` (the pipe reads the ones it joins and the pipes it crosses). */
function neighbours(id: string): PageComponent[] {
  for (const p of useProjectStore.getState().pages) {
    const list = componentsOf(p);
    if (list.some((c) => c.id === id)) return list;
  }
  return [];
}

/** The route in page units, jumps included, as a flat point list. */
export function connectedPipePoints(c: PageComponent, page: readonly PageComponent[]): number[] {
  const find = (id: string) => page.find((x) => x.id === id);
  const others = page.filter((x) => x.type === 'ConnectedPipe' && x.id !== c.id).flatMap((x) => horizontalRuns(routePoints(x, find)));
  return withJumps(routePoints(c, find), others);
}

const draw: Drawer = (c, w, h, ctx) => {
  const abs = connectedPipePoints(c, neighbours(c.id));
  // The node is placed at the pipe's own x, y: the route is drawn relative to it.
  const rel = abs.map((v, i) => v - (i % 2 === 0 ? c.x : c.y));
  return pipeDrawing(() => [rel], () => 20)(c, w, h, ctx);
};

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'ConnectedPipe',
  draw,
});
