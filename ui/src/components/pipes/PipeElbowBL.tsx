import { defineComponent } from '../descriptor';
import { pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeElbowBL',
  caption: 'components.type.PipeElbowBL',
  palette: { group: 'pipes', rank: 6 },
  size: [40, 40],
  draw: pipeDrawing((w, h) => [[w / 2, h, w / 2, h / 2, 0, h / 2]]),
});
