import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('districtHeating'),
  type: 'DistrictHeating',
  caption: 'components.type.DistrictHeating',
  palette: { group: 'buildings', rank: 1 },
  conditionExempt: true,
});
