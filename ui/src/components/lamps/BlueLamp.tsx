// Outside the palette: a coloured lamp drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#3b82f6'),
  type: 'BlueLamp',
  roles: ['sts'],
});
