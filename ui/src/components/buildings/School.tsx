import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('school'),
  type: 'School',
  caption: 'components.type.School',
  palette: { group: 'buildings', rank: 6 },
});
