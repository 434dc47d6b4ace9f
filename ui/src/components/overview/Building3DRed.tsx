import { defineComponent } from '../descriptor';
import { building3dFacts } from './building3d';

export const descriptor = defineComponent({
  ...building3dFacts('#ef4444'),
  type: 'Building3DRed',
  caption: 'components.type.Building3DRed',
  palette: { group: 'overview', rank: 5 },
});
