// Outside the palette: a zigzag line, drawn when a page holds one.
import { defineComponent } from '../descriptor';
import { lineDrawing } from './shapeDrawing';

export const descriptor = defineComponent({
  type: 'Polyline',
  roles: [],
  lineLike: true,
  place: (w, h) => {
    const pts = [0, 1, 2, 3, 4, 5].map((i) => `${(i * w) / 5},${i % 2 === 0 ? h : 0}`);
    return { points: `M ${pts.join(' L ')}` };
  },
  draw: lineDrawing((w, h) => [0, h, w / 5, 0, (2 * w) / 5, h, (3 * w) / 5, 0, (4 * w) / 5, h, w, 0]),
  settings: ['shapeStyle', 'behaviourStyle'],
});
