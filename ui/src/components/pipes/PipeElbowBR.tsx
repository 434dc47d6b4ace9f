import { defineComponent } from '../descriptor';
import { pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeElbowBR',
  caption: 'components.type.PipeElbowBR',
  palette: { group: 'pipes', rank: 5 },
  size: [40, 40],
  draw: pipeDrawing((w, h) => [[w / 2, h, w / 2, h / 2, w, h / 2]]),
});
