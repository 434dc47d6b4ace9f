import { defineComponent } from '../descriptor';
import { controllerFacts } from './controllerDrawing';

export const descriptor = defineComponent({
  ...controllerFacts('inverter'),
  type: 'Inverter',
  caption: 'components.type.Inverter',
  palette: { group: 'controllers', rank: 3 },
});
