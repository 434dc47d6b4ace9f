// Outside the palette: the lamp the palette's lamp shapes place.
import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#22c55e'),
  type: 'Lamp',
  roles: ['sts'],
});
