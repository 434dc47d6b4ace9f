import { defineComponent } from '../descriptor';
import { building3dFacts } from './building3d';

export const descriptor = defineComponent({
  ...building3dFacts('#eab308'),
  type: 'Building3DYellow',
  caption: 'components.type.Building3DYellow',
  palette: { group: 'overview', rank: 7 },
});
