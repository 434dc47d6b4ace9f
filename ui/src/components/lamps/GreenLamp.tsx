// Outside the palette: a coloured lamp drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#22c55e'),
  type: 'GreenLamp',
  roles: ['sts'],
});
