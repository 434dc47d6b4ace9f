import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('warehouse'),
  type: 'Warehouse',
  caption: 'components.type.Warehouse',
  palette: { group: 'buildings', rank: 7 },
});
