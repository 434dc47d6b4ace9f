import { defineComponent } from '../descriptor';
import { building3dFacts } from './building3d';

export const descriptor = defineComponent({
  ...building3dFacts('#64748b'),
  type: 'Building3DGray',
  caption: 'components.type.Building3DGray',
  palette: { group: 'overview', rank: 9 },
});
