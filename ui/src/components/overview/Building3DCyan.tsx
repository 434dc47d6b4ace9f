import { defineComponent } from '../descriptor';
import { building3dFacts } from './building3d';

export const descriptor = defineComponent({
  ...building3dFacts('#06b6d4'),
  type: 'Building3DCyan',
  caption: 'components.type.Building3DCyan',
  palette: { group: 'overview', rank: 8 },
});
