import { Line } from 'react-konva';
import { defineComponent } from '../descriptor';
import { horizontal, pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeBridge',
  caption: 'components.type.PipeBridge',
  palette: { group: 'pipes', rank: 13 },
  size: [40, 40],
  // A hump where the run jumps over a crossing one.
  draw: pipeDrawing(horizontal, Math.min, (w, h, t, colour) => <Line points={[0, h / 2, w * 0.3, h / 2, w * 0.5, h / 2 - t, w * 0.7, h / 2, w, h / 2]} stroke={colour} strokeWidth={t * 0.85} tension={0.3} listening={false} />),
});
