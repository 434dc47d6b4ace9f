// Outside the palette: a pipe along its `points`, drawn when a page holds one.
import { defineComponent, pipeStyle } from '../descriptor';
import { horizontal, pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'Pipe',
  place: (w) => ({ points: `M0,0 L${w},0`, style: pipeStyle() }),
  draw: pipeDrawing(horizontal),
});
