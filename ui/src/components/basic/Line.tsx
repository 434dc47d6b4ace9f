import { defineComponent } from '../descriptor';
import { lineDrawing } from './shapeDrawing';

export const descriptor = defineComponent({
  type: 'Line',
  caption: 'components.type.Line',
  palette: { group: 'basic', rank: 2 },
  size: [150, 4],
  roles: [],
  lineLike: true,
  draw: lineDrawing((w, h) => [0, h / 2, w, h / 2]),
  settings: ['shapeStyle', 'behaviourStyle'],
});
