import { defineComponent } from '../descriptor';
import { roundDrawing } from './shapeDrawing';

export const descriptor = defineComponent({
  type: 'ShapeCircle',
  caption: 'components.type.ShapeCircle',
  palette: { group: 'basic', rank: 5 },
  roles: [],
  draw: roundDrawing(true),
  settings: ['shapeStyle', 'behaviourStyle'],
});
