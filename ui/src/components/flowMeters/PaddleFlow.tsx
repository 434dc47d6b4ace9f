import { defineComponent } from '../descriptor';
import { flowFacts } from './flowDrawing';

export const descriptor = defineComponent({
  ...flowFacts('paddle'),
  type: 'PaddleFlow',
  caption: 'components.type.PaddleFlow',
  palette: { group: 'flowMeters', rank: 7 },
});
