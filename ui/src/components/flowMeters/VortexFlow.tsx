import { defineComponent } from '../descriptor';
import { flowFacts } from './flowDrawing';

export const descriptor = defineComponent({
  ...flowFacts('vortex'),
  type: 'VortexFlow',
  caption: 'components.type.VortexFlow',
  palette: { group: 'flowMeters', rank: 3 },
});
