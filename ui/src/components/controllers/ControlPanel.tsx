import { defineComponent } from '../descriptor';
import { controllerFacts } from './controllerDrawing';

export const descriptor = defineComponent({
  ...controllerFacts('panel'),
  type: 'ControlPanel',
  caption: 'components.type.ControlPanel',
  palette: { group: 'controllers', rank: 4 },
});
