import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('dataCenter'),
  type: 'DataCenter',
  caption: 'components.type.DataCenter',
  palette: { group: 'buildings', rank: 10 },
});
