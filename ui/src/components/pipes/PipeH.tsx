import { defineComponent } from '../descriptor';
import { horizontal, pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeH',
  caption: 'components.type.PipeH',
  palette: { group: 'pipes', rank: 1 },
  size: [100, 20],
  draw: pipeDrawing(horizontal, (_w, h) => h),
});
