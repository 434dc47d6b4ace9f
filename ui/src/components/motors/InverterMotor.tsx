import { defineComponent } from '../descriptor';
import { motorFacts } from './motorDrawing';

export const descriptor = defineComponent({
  ...motorFacts('inverter'),
  type: 'InverterMotor',
  caption: 'components.type.InverterMotor',
  palette: { group: 'motors', rank: 7 },
  conditionExempt: true,
});
