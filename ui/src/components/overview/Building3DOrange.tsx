import { defineComponent } from '../descriptor';
import { building3dFacts } from './building3d';

export const descriptor = defineComponent({
  ...building3dFacts('#f97316'),
  type: 'Building3DOrange',
  caption: 'components.type.Building3DOrange',
  palette: { group: 'overview', rank: 6 },
});
