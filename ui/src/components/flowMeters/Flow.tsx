import { defineComponent } from '../descriptor';
import { flowFacts } from './flowDrawing';

export const descriptor = defineComponent({
  ...flowFacts('generic'),
  type: 'Flow',
  caption: 'components.type.Flow',
  palette: { group: 'flowMeters', rank: 1 },
});
