import { defineComponent } from '../descriptor';
import { roundDrawing } from './shapeDrawing';

export const descriptor = defineComponent({
  type: 'ShapeEllipse',
  caption: 'components.type.ShapeEllipse',
  palette: { group: 'basic', rank: 6 },
  size: [120, 80],
  roles: [],
  draw: roundDrawing(false),
  settings: ['shapeStyle', 'behaviourStyle'],
});
