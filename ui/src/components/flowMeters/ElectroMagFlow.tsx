import { defineComponent } from '../descriptor';
import { flowFacts } from './flowDrawing';

export const descriptor = defineComponent({
  ...flowFacts('magnetic'),
  type: 'ElectroMagFlow',
  caption: 'components.type.ElectroMagFlow',
  palette: { group: 'flowMeters', rank: 2 },
});
