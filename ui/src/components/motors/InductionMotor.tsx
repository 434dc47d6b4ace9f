import { defineComponent } from '../descriptor';
import { motorFacts } from './motorDrawing';

export const descriptor = defineComponent({
  ...motorFacts('induction'),
  type: 'InductionMotor',
  caption: 'components.type.InductionMotor',
  palette: { group: 'motors', rank: 1 },
  conditionExempt: true,
});
