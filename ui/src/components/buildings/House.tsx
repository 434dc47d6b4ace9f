import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('house'),
  type: 'House',
  caption: 'components.type.House',
  palette: { group: 'buildings', rank: 4 },
});
