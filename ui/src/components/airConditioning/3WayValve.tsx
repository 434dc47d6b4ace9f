// Outside the palette: a three-way control valve, green while open.
import { defineComponent } from '../descriptor';
import { STS } from '../roles';
import type { Drawer } from '../types';
import { valveBody, VALVE_LOOKS } from './valveDrawing';

const draw: Drawer = (_c, w, h, ctx) => valveBody(w, h, ctx, 3);

export const descriptor = defineComponent({
  type: '3WayValve',
  size: [60, 60],
  roles: STS,
  conditionExempt: true,
  looks: VALVE_LOOKS,
  draw,
});
