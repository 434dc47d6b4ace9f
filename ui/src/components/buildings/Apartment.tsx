import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('apartment'),
  type: 'Apartment',
  caption: 'components.type.Apartment',
  palette: { group: 'buildings', rank: 3 },
});
