import { defineComponent } from '../descriptor';
import { controllerFacts } from './controllerDrawing';

export const descriptor = defineComponent({
  ...controllerFacts('ddc'),
  type: 'MainDDC',
  caption: 'components.type.MainDDC',
  palette: { group: 'controllers', rank: 2 },
});
