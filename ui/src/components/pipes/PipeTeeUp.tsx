import { defineComponent } from '../descriptor';
import { pipeDrawing, pipeFacts } from './pipeDrawing';

export const descriptor = defineComponent({
  ...pipeFacts,
  type: 'PipeTeeUp',
  caption: 'components.type.PipeTeeUp',
  palette: { group: 'pipes', rank: 8 },
  size: [40, 40],
  draw: pipeDrawing((w, h) => [
    [0, h / 2, w, h / 2],
    [w / 2, h / 2, w / 2, 0],
  ]),
});
