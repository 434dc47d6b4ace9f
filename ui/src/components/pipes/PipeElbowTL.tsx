import { defineComponent } from '../descriptor';
import { pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeElbowTL',
  caption: 'components.type.PipeElbowTL',
  palette: { group: 'pipes', rank: 4 },
  size: [40, 40],
  draw: pipeDrawing((w, h) => [[w / 2, 0, w / 2, h / 2, 0, h / 2]]),
});
