import { defineComponent } from '../descriptor';
import { building3dFacts } from './building3d';

export const descriptor = defineComponent({
  ...building3dFacts('#3b82f6'),
  type: 'Building3DBlue',
  caption: 'components.type.Building3DBlue',
  palette: { group: 'overview', rank: 2 },
});
