import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('powerStation'),
  type: 'PowerStation',
  caption: 'components.type.PowerStation',
  palette: { group: 'buildings', rank: 12 },
});
