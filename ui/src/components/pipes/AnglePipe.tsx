// Outside the palette: drawn as a pipe run when a page holds one.
import { defineComponent } from '../descriptor';
import { horizontal, pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'AnglePipe',
  draw: pipeDrawing(horizontal),
});
