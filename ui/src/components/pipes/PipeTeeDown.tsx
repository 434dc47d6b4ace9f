import { defineComponent } from '../descriptor';
import { pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeTeeDown',
  caption: 'components.type.PipeTeeDown',
  palette: { group: 'pipes', rank: 7 },
  size: [40, 40],
  draw: pipeDrawing((w, h) => [
    [0, h / 2, w, h / 2],
    [w / 2, h / 2, w / 2, h],
  ]),
});
