import { defineComponent } from '../descriptor';
import { flowFacts } from './flowDrawing';

export const descriptor = defineComponent({
  ...flowFacts('ultrasonic'),
  type: 'UltrasonicFlow',
  caption: 'components.type.UltrasonicFlow',
  palette: { group: 'flowMeters', rank: 5 },
});
