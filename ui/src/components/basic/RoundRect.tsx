import { defineComponent } from '../descriptor';
import { rectDrawing } from './shapeDrawing';

export const descriptor = defineComponent({
  type: 'RoundRect',
  caption: 'components.type.RoundRect',
  palette: { group: 'basic', rank: 4 },
  size: [120, 80],
  roles: [],
  draw: rectDrawing(12),
  settings: ['shapeStyle', 'behaviourStyle'],
});
