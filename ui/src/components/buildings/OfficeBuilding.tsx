import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('office'),
  type: 'OfficeBuilding',
  caption: 'components.type.OfficeBuilding',
  palette: { group: 'buildings', rank: 2 },
});
