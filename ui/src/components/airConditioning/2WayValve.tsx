// Outside the palette: a two-way control valve, green while open.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { valveBody, VALVE_LOOKS } from './valveDrawing';

const draw: Drawer = (_c, w, h, ctx) => valveBody(w, h, ctx, 2);

export const descriptor = defineComponent({
  type: '2WayValve',
  size: [60, 60],
  roles: STS,
  conditionExempt: true,
  looks: VALVE_LOOKS,
  draw,
});
