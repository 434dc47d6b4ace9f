import { defineComponent } from '../descriptor';
import { motorFacts } from './motorDrawing';

export const descriptor = defineComponent({
  ...motorFacts('gear'),
  type: 'GearMotor',
  caption: 'components.type.GearMotor',
  palette: { group: 'motors', rank: 3 },
  conditionExempt: true,
});
