import { defineComponent } from '../descriptor';
import { controllerFacts } from './controllerDrawing';

export const descriptor = defineComponent({
  ...controllerFacts('plc'),
  type: 'MainPLC',
  caption: 'components.type.MainPLC',
  palette: { group: 'controllers', rank: 1 },
});
