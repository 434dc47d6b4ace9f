import { defineComponent } from '../descriptor';
import { flowFacts } from './flowDrawing';

export const descriptor = defineComponent({
  ...flowFacts('coriolis'),
  type: 'CoriolisFlow',
  caption: 'components.type.CoriolisFlow',
  palette: { group: 'flowMeters', rank: 6 },
});
