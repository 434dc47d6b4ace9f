import { defineComponent } from '../descriptor';
import { buildingFacts } from './buildingDrawing';

export const descriptor = defineComponent({
  ...buildingFacts('chemical'),
  type: 'ChemicalPlant',
  caption: 'components.type.ChemicalPlant',
  palette: { group: 'buildings', rank: 11 },
});
