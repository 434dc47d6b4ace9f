import { defineComponent } from '../descriptor';
import { building3dFacts } from './building3d';

export const descriptor = defineComponent({
  ...building3dFacts('#22c55e'),
  type: 'Building3DGreen',
  caption: 'components.type.Building3DGreen',
  palette: { group: 'overview', rank: 4 },
});
