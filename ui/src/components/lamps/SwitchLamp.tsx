// Outside the palette: drawn as a lamp when a page holds one.
import { defineComponent } from '../descriptor';
import { lampFacts } from './lampDrawing';

export const descriptor = defineComponent({
  ...lampFacts('#22c55e'),
  type: 'SwitchLamp',
});
