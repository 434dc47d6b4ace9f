import { defineComponent } from '../descriptor';
import { pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeElbowTR',
  caption: 'components.type.PipeElbowTR',
  palette: { group: 'pipes', rank: 3 },
  size: [40, 40],
  draw: pipeDrawing((w, h) => [[w / 2, 0, w / 2, h / 2, w, h / 2]]),
});
