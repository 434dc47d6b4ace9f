import { defineComponent } from '../descriptor';
import { motorFacts } from './motorDrawing';

export const descriptor = defineComponent({
  ...motorFacts('servo'),
  type: 'ServoMotor',
  caption: 'components.type.ServoMotor',
  palette: { group: 'motors', rank: 2 },
  conditionExempt: true,
});
