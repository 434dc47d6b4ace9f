import { defineComponent } from '../descriptor';
import { motorFacts } from './motorDrawing';

export const descriptor = defineComponent({
  ...motorFacts('step'),
  type: 'StepMotor',
  caption: 'components.type.StepMotor',
  palette: { group: 'motors', rank: 4 },
  conditionExempt: true,
});
