import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('factory'),
  type: 'FactoryBuilding',
  caption: 'components.type.FactoryBuilding',
  palette: { group: 'buildings', rank: 5 },
});
