import { Line } from 'react-konva';
import { defineComponent } from '../descriptor';
import { horizontal, pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeReducer',
  caption: 'components.type.PipeReducer',
  palette: { group: 'pipes', rank: 12 },
  size: [40, 40],
  // The run narrows from full width to half.
  draw: pipeDrawing(horizontal, Math.min, (w, h, t, colour) => <Line points={[0, h / 2 - t / 2, w, h / 2 - t / 4, w, h / 2 + t / 4, 0, h / 2 + t / 2]} closed fill={colour} listening={false} />),
});
