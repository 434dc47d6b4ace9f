// Outside the palette: a coloured lamp drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#eab308'),
  type: 'YellowLamp',
  roles: ['sts'],
});
