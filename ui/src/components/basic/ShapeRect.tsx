import { defineComponent } from '../descriptor';
import { rectDrawing } from './shapeDrawing';

export const descriptor = defineComponent({
  type: 'ShapeRect',
  caption: 'components.type.ShapeRect',
  palette: { group: 'basic', rank: 3 },
  size: [120, 80],
  roles: [],
  draw: rectDrawing(0),
  settings: ['shapeStyle', 'behaviourStyle'],
});
