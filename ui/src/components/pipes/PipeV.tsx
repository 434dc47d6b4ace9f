import { defineComponent } from '../descriptor';
import { pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeV',
  caption: 'components.type.PipeV',
  palette: { group: 'pipes', rank: 2 },
  size: [20, 100],
  draw: pipeDrawing((w, h) => [[w / 2, 0, w / 2, h]], (w) => w),
});
