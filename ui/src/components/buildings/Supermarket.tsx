import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('supermarket'),
  type: 'Supermarket',
  caption: 'components.type.Supermarket',
  palette: { group: 'buildings', rank: 9 },
});
