import { defineComponent } from '../descriptor';
import { motorFacts } from './motorDrawing';

export const descriptor = defineComponent({
  ...motorFacts('dc'),
  type: 'DCMotor',
  caption: 'components.type.DCMotor',
  palette: { group: 'motors', rank: 5 },
  conditionExempt: true,
});
