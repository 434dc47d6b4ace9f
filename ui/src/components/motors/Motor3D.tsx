// Outside the palette: drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { motorFacts } from './motorDrawing';

export const descriptor = defineComponent({
  ...motorFacts('induction'),
  type: 'Motor3D',
});
