import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('hospital'),
  type: 'Hospital',
  caption: 'components.type.Hospital',
  palette: { group: 'buildings', rank: 8 },
});
