// Outside the palette: a coloured lamp drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#06b6d4'),
  type: 'CyanLamp',
  roles: ['sts'],
});
