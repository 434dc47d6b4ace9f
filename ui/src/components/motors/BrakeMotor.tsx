import { defineComponent } from '../descriptor';
import { motorFacts } from './motorDrawing';

export const descriptor = defineComponent({
  ...motorFacts('brake'),
  type: 'BrakeMotor',
  caption: 'components.type.BrakeMotor',
  palette: { group: 'motors', rank: 6 },
  conditionExempt: true,
});
