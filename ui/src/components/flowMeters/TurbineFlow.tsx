import { defineComponent } from '../descriptor';
import { flowFacts } from './flowDrawing';

export const descriptor = defineComponent({
  ...flowFacts('turbine'),
  type: 'TurbineFlow',
  caption: 'components.type.TurbineFlow',
  palette: { group: 'flowMeters', rank: 4 },
});
