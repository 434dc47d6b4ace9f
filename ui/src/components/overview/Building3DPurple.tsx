import { defineComponent } from '../descriptor';
import { building3dFacts } from './building3d';

export const descriptor = defineComponent({
  ...building3dFacts('#8b5cf6'),
  type: 'Building3DPurple',
  caption: 'components.type.Building3DPurple',
  palette: { group: 'overview', rank: 3 },
});
